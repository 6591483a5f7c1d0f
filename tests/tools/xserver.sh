#!/bin/sh
# The virtual X server (Xvfb) that the window tests share.
#
#   xserver.sh start FILE   starts Xvfb on a free display and returns once it accepts clients,
#                           leaving ":DISPLAY PID" in FILE (its log in FILE.log); leaves FILE empty
#                           when Xvfb is not installed, so that the window tests skip
#   xserver.sh stop FILE    stops the server FILE names and removes FILE
set -eu

usage() {
  echo "usage: $0 start|stop FILE" >&2
  exit 2
}
[ $# -eq 2 ] || usage
file=$2

stop() {
  [ -s "$file" ] || { rm -f "$file"; return 0; }
  read -r display pid < "$file" || true
  # Only the server FILE names: after a reboot its pid may belong to something else.
  if [ -n "${pid:-}" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ]; then
    kill "$pid" 2>/dev/null || true
    # Not our child, so there is nothing to wait on: look until it is gone, then insist.
    tries=0
    while kill -0 "$pid" 2>/dev/null && [ $tries -lt 100 ]; do
      sleep 0.1
      tries=$((tries + 1))
    done
    kill -9 "$pid" 2>/dev/null || true
    echo "stopped the X server on $display"
  fi
  rm -f "$file"
}

start() {
  stop # one left behind by an interrupted run
  if ! command -v Xvfb > /dev/null; then
    : > "$file"
    echo "Xvfb is not installed: the window tests skip"
    return 0
  fi
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
  mkfifo "$dir/display"
  # Xvfb picks a free display itself and writes its number to fd 3 once it accepts clients. It
  # keeps no descriptor of ours, so that whoever runs this script sees it end.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3> "$dir/display" < /dev/null > "$file.log" 2>&1 &
  pid=$!
  # Ends with the number, or at end of file when the server fails before it gets there.
  if ! read -r number < "$dir/display" || [ -z "$number" ]; then
    echo "Xvfb did not start:" >&2
    cat "$file.log" >&2
    return 1
  fi
  echo ":$number $pid" > "$file.new"
  mv "$file.new" "$file"
  echo "X server on :$number (pid $pid)"
}

case $1 in
  start) start ;;
  stop) stop ;;
  *) usage ;;
esac
