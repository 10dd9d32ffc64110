#!/bin/sh
# Runs a command on a virtual display of its own:
#
#   virtual_display.sh [-s 'XVFB ARGUMENTS'] COMMAND [ARGUMENTS...]
#
# Starts Xvfb on a display number the server picks itself (-displayfd), runs
# the command with DISPLAY set to it, then stops the server; the exit status
# is the command's. "xvfb-run -a" picks the number before the server takes
# it, so that two of them started at once may both pick one: the loser's
# command then runs against the other's server, which refuses it.
set -u
args=''
while [ $# -gt 0 ]; do
    case "$1" in
        -s) args="$2"; shift 2 ;;
        *) break ;;
    esac
done
[ $# -gt 0 ] || { echo "usage: virtual_display.sh [-s 'XVFB ARGUMENTS'] COMMAND [ARGUMENTS...]" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/virtual_display.XXXXXX") || exit 1
mkfifo "$work/display" || exit 1
server=''
stop() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap 'stop; exit 143' TERM
trap 'stop; exit 130' INT
# shellcheck disable=SC2086 # the server's arguments are words
Xvfb -displayfd 3 -nolisten tcp $args 3>"$work/display" >"$work/server.log" 2>&1 &
server=$!
# The server writes its number once it takes connections.
read -r number < "$work/display"
if [ -z "$number" ]; then
    echo "virtual_display.sh: Xvfb did not start:" >&2
    cat "$work/server.log" >&2
    stop
    exit 1
fi
# The number can come before the server answers on it: wait until it does.
tries=0
until DISPLAY=":$number" xdpyinfo >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ $tries -gt 600 ] || ! kill -0 "$server" 2>/dev/null; then
        echo "virtual_display.sh: Xvfb on :$number does not answer:" >&2
        cat "$work/server.log" >&2
        stop
        exit 1
    fi
    sleep 0.05
done
DISPLAY=":$number" "$@"
status=$?
stop
exit $status
