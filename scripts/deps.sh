#!/bin/sh
# Installs the Debian packages the project needs.
#
#   scripts/deps.sh run    what building and running the programs need
#                          (scripts/packages/run/*.txt)
#   scripts/deps.sh test   that, and what the tests, benchmarks and fuzz
#                          targets need (scripts/packages/test/*.txt)
#
# One package per line, "#" comments.  Idempotent and quick when everything
# is present: apt-get runs only for the packages that dpkg does not report as
# installed, and waits for another installation's lock instead of failing.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
mode=${1:-test}
case "$mode" in
  run) lists="$here/packages/run/*.txt" ;;
  test) lists="$here/packages/run/*.txt $here/packages/test/*.txt" ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac
# shellcheck disable=SC2086
wanted=$(cat $lists | sed 's/#.*//' | tr -s ' \t' '\n\n' | sed '/^$/d' | sort -u)
missing=""
for p in $wanted; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
if [ -z "$missing" ]; then
  exit 0
fi
echo "deps: installing:$missing"
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO=sudo; else
    echo "deps: these packages are missing and this is not root:$missing" >&2; exit 1; fi
else
  SUDO=""
fi
export DEBIAN_FRONTEND=noninteractive
lock="-o DPkg::Lock::Timeout=900"
# shellcheck disable=SC2086
$SUDO apt-get $lock update -q
# shellcheck disable=SC2086
$SUDO apt-get $lock install -y -q --no-install-recommends $missing
