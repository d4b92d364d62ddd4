#!/bin/sh
# Runs the Qt tests through CTest on a display of their own (Xvfb, a free
# display number) with the openbox window manager, the platform xcb instead
# of offscreen: stacking, activation, focus and the parents of dialogs are
# then a real window manager's.  The screen grabs go to
# <build>/screenshots/wm.  One test at a time (they share the display).
#   scripts/wm-tests.sh [build folder] [more ctest arguments...]
# e.g. scripts/wm-tests.sh build -R QtWindow
# Exit 77 when Xvfb or openbox is missing (make deps installs them).
set -u
build=${1:-build}
[ $# -gt 0 ] && shift
here=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$PWD/$build ;; esac
[ -f "$build/CTestTestfile.cmake" ] || { echo "no tests configured in $build (cmake -DVT_TESTS=ON)" >&2; exit 2; }
mkdir -p "$build/screenshots/wm"
exec env VT_QT_PLATFORM=xcb VT_SCREENSHOT_DIR="$build/screenshots/wm" \
  "$here/tests/qtmenu/under_openbox.sh" \
  ctest --test-dir "$build" -L '^(qtui|qtforms|qtmenu|qtcomponents|qtreport)$' -j1 --timeout 120 \
  --output-on-failure "$@"
