#!/usr/bin/env bash
# The compiled game idling in its menu: the Skorvania bundle of BUILD_DIR runs
# under a virtual display (1024x768, 24-bit) for SECONDS after its start-up
# and splash, without input; a preloaded timer (frame_times.c) reports the
# processor time the process took in that span (all its threads, as a
# percentage of one core) and the period between the frames it showed (mean,
# 99th percentile, longest). REPEAT runs (default 3), one after the other.
#
#   bench/idle/run_idle.sh BUILD_DIR [SECONDS]      (default 30)
set -euo pipefail
build=$(cd "${1:?usage: run_idle.sh BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-30}
repeat=${REPEAT:-3}
game="$build/Skorvania.app/Contents/MacOS/Skorvania"
shim="$build/bench/libframe_times.so"
for f in "$game" "$shim"; do [ -e "$f" ] || { echo "missing $f (build with -DRUNNER_BENCH=ON)" >&2; exit 1; }; done
command -v xvfb-run > /dev/null || { echo "xvfb-run is not installed (scripts/install-deps.sh)" >&2; exit 1; }

work=$(mktemp -d /tmp/idle_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
skip=8
cat > "$work/inside.sh" <<INSIDE
set -u
for r in \$(seq 1 $repeat); do
  rm -f "$work/times.txt"
  HOME="$work" SDL_AUDIODRIVER=dummy FRAME_TIMES_SKIP=$skip FRAME_TIMES_OUT="$work/times.txt" \
    LD_PRELOAD="$shim" "$game" > /dev/null 2>&1 &
  pid=\$!
  sleep $((skip + seconds + 2))
  kill -TERM \$pid
  wait \$pid
  echo "run \$r \$(cat "$work/times.txt" 2>/dev/null || echo frame_times: none)"
done
INSIDE
xvfb-run -a -s '-screen 0 1024x768x24' bash "$work/inside.sh"
echo "load: $(uptime)"
