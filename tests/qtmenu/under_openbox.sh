#!/bin/sh
# Runs a program on a display of its own (Xvfb, a free display number) with
# the openbox window manager, where window stacking, focus and the parents
# of dialogs behave as on a desktop.  Exit 77 (skipped) without the tools.
#   under_openbox.sh <program> [arguments...]
for tool in xvfb-run Xvfb openbox xauth; do
  command -v "$tool" >/dev/null 2>&1 || { echo "no $tool: skipped"; exit 77; }
done
exec xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  openbox >/dev/null 2>&1 &
  wm=$!
  # Until the window manager has taken the screen.
  for i in 1 2 3 4 5 6 7 8 9 10; do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.3
  done
  "$@"
  rc=$?
  kill $wm 2>/dev/null
  exit $rc
' sh "$@"
