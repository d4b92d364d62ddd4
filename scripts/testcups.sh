#!/bin/sh
# A throw-away print scheduler for the tests that print.
#
#   scripts/testcups.sh start   <state-dir> [queue ...]   (default: vtraw vtraw2)
#   scripts/testcups.sh stop    <state-dir>
#   scripts/testcups.sh printed <state-dir> <queue> [job-id]
#
# `start` writes a configuration of its own into a new folder (mode 0711)
# and starts the CUPS scheduler on it in the foreground mode
# (cupsd -f -c <cupsd.conf> -s <cups-files.conf>), listening only on a free
# port of 127.0.0.1, without browsing, sharing or a web interface, and with
# every operation allowed from 127.0.0.1 (no authentication: nothing but the
# tests can reach it).  Each queue named is a raw queue (no driver: the
# bytes of a job reach the device unchanged) whose device is a folder: every
# job becomes one file <out>/<queue>/<job-id>.prn, complete once it appears
# (written beside and renamed).  The first queue is the default destination.
# `FileDevice Yes` is set too, so tests may add queues whose device is a
# plain file (file:///...).
#
# What the tests need goes to <state-dir>/testcups.env (mode 0600):
#
#   CUPS_SERVER           127.0.0.1:<port>, for the CUPS client library
#   CUPS_SERVERROOT       a folder holding an empty client.conf, so that the
#                         machine's client settings play no part
#   VT_TESTCUPS_QUEUES    the queues, blank-separated
#   VT_TESTCUPS_OUT       the folder holding one folder of printed jobs per queue
#   VT_TESTCUPS_PID, VT_TESTCUPS_DIR   (for `stop`)
#
# `printed` writes the bytes that a queue printed for a job (the newest job
# when no id is given) to standard output, waiting up to 20 seconds for it.
# `stop` ends the scheduler by its process id and removes its folder.
#
# Raw queues write nothing to a file: device (the scheduler opens such a
# device only for the output of a driver's filter, and a raw queue has none),
# hence the small backend "vtfile" that this script installs in the
# scheduler's own program folder (the system's backends and helpers are
# linked beside it).
set -eu

cmd=${1:-}
state=${2:-}
usage() { echo "usage: $0 start|stop <state-dir> [queue ...] | printed <state-dir> <queue> [job-id]" >&2; exit 2; }
[ -n "$cmd" ] && [ -n "$state" ] || usage
shift 2
envfile="$state/testcups.env"
log() { echo "testcups: $*" >&2; }

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

wait_gone() {  # wait_gone <pid> <tenths>
  n=0
  while kill -0 "$1" 2>/dev/null; do
    n=$((n + 1))
    [ $n -le "$2" ] || return 1
    sleep 0.1
  done
  return 0
}

envval() {  # envval <key>: the value of a key of the env file
  sed -n "s/^$1=\"*\([^\"]*\)\"*\$/\1/p" "$envfile" 2>/dev/null
}

stop_all() {
  [ -f "$envfile" ] || return 0
  pid=$(envval VT_TESTCUPS_PID)
  dir=$(envval VT_TESTCUPS_DIR)
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -s TERM "$pid" 2>/dev/null || true
    if ! wait_gone "$pid" 100; then
      log "scheduler $pid did not stop; killing it"
      kill -s KILL "$pid" 2>/dev/null || true
      wait_gone "$pid" 50 || true
    fi
  fi
  case "$dir" in
    */vt-testcups.*) rm -rf "$dir" ;;
  esac
  rm -f "$envfile"
}

valid_queue() {
  case "$1" in
    ''|*[!A-Za-z0-9_-]*) return 1 ;;
    *) return 0 ;;
  esac
}

start() {
  [ -x /usr/sbin/cupsd ] || { log "cups-daemon is not installed"; return 1; }
  [ $# -gt 0 ] || set -- vtraw vtraw2
  for q in "$@"; do
    valid_queue "$q" || { log "invalid queue name: $q"; exit 2; }
  done
  dir=$(mktemp -d "${TMPDIR:-/tmp}/vt-testcups.XXXXXX")
  chmod 0711 "$dir"
  mkdir -p "$dir/etc/ppd" "$dir/spool/tmp" "$dir/state" "$dir/cache" "$dir/log" "$dir/out" \
    "$dir/bin/backend" "$dir/client"
  : > "$dir/client/client.conf"
  # The scheduler's program folder: the system's helpers and the backend.
  for sub in daemon notifier filter driver cgi-bin monitor; do
    [ ! -d "/usr/lib/cups/$sub" ] || ln -s "/usr/lib/cups/$sub" "$dir/bin/$sub"
  done
  for b in /usr/lib/cups/backend/*; do
    [ ! -e "$b" ] || ln -s "$b" "$dir/bin/backend/"
  done
  cat > "$dir/bin/backend/vtfile" <<'EOF'
#!/bin/sh
# Writes each job to <folder>/<job-id>.prn for device URIs vtfile:<folder>.
# argv: job user title copies options [file]
if [ $# -eq 0 ]; then
  echo 'direct vtfile "Unknown" "Jobs written to a folder (tests)"'
  exit 0
fi
[ $# -ge 5 ] || { echo "ERROR: usage: vtfile job user title copies options [file]" >&2; exit 1; }
folder=${DEVICE_URI#vtfile:}
folder=${folder#//}
[ -d "$folder" ] || { echo "ERROR: no folder $folder" >&2; exit 1; }
umask 022
part="$folder/.$1.part"
copies=$4
case "$copies" in ''|*[!0-9]*) copies=1 ;; esac
[ "$copies" -ge 1 ] || copies=1
: > "$part" || exit 1
if [ $# -ge 6 ]; then
  # A backend given a file prints its copies itself.
  i=0
  while [ $i -lt "$copies" ]; do
    cat -- "$6" >> "$part" || exit 1
    i=$((i + 1))
  done
else
  cat >> "$part" || exit 1
fi
mv -f "$part" "$folder/$1.prn" || exit 1
echo "INFO: written $folder/$1.prn" >&2
exit 0
EOF
  # Mode 0700: the scheduler runs such a backend with its own identity.
  chmod 0700 "$dir/bin/backend/vtfile"

  port=$(free_port)
  if [ "$(id -u)" -eq 0 ]; then
    user=lp; group=lp; sysgroup=root
  else
    user=$(id -un); group=$(id -gn); sysgroup=$group
  fi
  cat > "$dir/etc/cupsd.conf" <<EOF
LogLevel info
MaxLogSize 0
Listen 127.0.0.1:$port
Browsing No
BrowseLocalProtocols none
DefaultShared No
WebInterface No
DefaultAuthType None
PreserveJobHistory Yes
PreserveJobFiles No
MaxJobs 0
JobRetryInterval 1
<Location />
  Order allow,deny
  Allow 127.0.0.1
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
  cat > "$dir/etc/cups-files.conf" <<EOF
ServerRoot $dir/etc
ServerBin $dir/bin
RequestRoot $dir/spool
TempDir $dir/spool/tmp
StateDir $dir/state
CacheDir $dir/cache
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
FileDevice Yes
User $user
Group $group
SystemGroup $sysgroup
EOF
  : > "$dir/etc/printers.conf"
  first=1
  for q in "$@"; do
    mkdir -p "$dir/out/$q"
    if [ $first -eq 1 ]; then tag=DefaultPrinter; first=0; else tag=Printer; fi
    cat >> "$dir/etc/printers.conf" <<EOF
<$tag $q>
Info Test queue $q
Location tests
DeviceURI vtfile:$dir/out/$q
State Idle
Type 4
Accepting Yes
Shared No
JobSheets none none
QuotaPeriod 0
PageLimit 0
KLimit 0
OpPolicy default
ErrorPolicy abort-job
</Printer>
EOF
  done
  chmod 0600 "$dir/etc/printers.conf"

  /usr/sbin/cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" \
    </dev/null >"$dir/log/cupsd.out" 2>&1 &
  pid=$!
  n=0
  until CUPS_SERVER=127.0.0.1:$port CUPS_SERVERROOT=$dir/client lpstat -r 2>/dev/null | grep -q 'is running'; do
    n=$((n + 1))
    if [ $n -gt 300 ] || ! kill -0 "$pid" 2>/dev/null; then
      log "the scheduler did not start:"
      cat "$dir/log/cupsd.out" >&2 || true
      grep '^E' "$dir/log/error_log" 2>/dev/null | tail -20 >&2 || true
      kill -s KILL "$pid" 2>/dev/null || true
      rm -rf "$dir"
      return 1
    fi
    sleep 0.05
  done
  umask 077
  {
    echo "CUPS_SERVER=127.0.0.1:$port"
    echo "CUPS_SERVERROOT=$dir/client"
    echo "VT_TESTCUPS_QUEUES=\"$*\""
    echo "VT_TESTCUPS_OUT=$dir/out"
    echo "VT_TESTCUPS_PID=$pid"
    echo "VT_TESTCUPS_DIR=$dir"
  } > "$envfile.new"
  mv "$envfile.new" "$envfile"
}

printed() {
  queue=${1:-}
  job=${2:-}
  valid_queue "$queue" || usage
  out=$(envval VT_TESTCUPS_OUT)
  [ -n "$out" ] && [ -d "$out/$queue" ] || { log "no such queue: $queue"; exit 1; }
  n=0
  while :; do
    if [ -n "$job" ]; then
      f="$out/$queue/$job.prn"
    else
      f=$(ls "$out/$queue" 2>/dev/null | grep '^[0-9]*\.prn$' | sort -n | tail -1)
      [ -z "$f" ] || f="$out/$queue/$f"
    fi
    if [ -n "$f" ] && [ -f "$f" ]; then
      cat -- "$f"
      return 0
    fi
    n=$((n + 1))
    [ $n -le 200 ] || { log "nothing printed on $queue${job:+ for job $job}"; exit 1; }
    sleep 0.1
  done
}

case "$cmd" in
  start)
    mkdir -p "$state"
    stop_all
    start "$@"
    ;;
  stop)
    stop_all
    ;;
  printed)
    printed "$@"
    ;;
  *) usage ;;
esac
