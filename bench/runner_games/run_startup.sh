#!/usr/bin/env bash
# The cost of one start of the runner: a headless game whose create event is
# empty (make_code_game), run to its end. Prints the instructions of one run
# under callgrind (the whole process: loading the program's libraries, the
# start-up, the game's first room), then the processor time (user + system,
# from perf stat's task-clock) and minor page faults of REPEAT runs pinned to
# one core (CORE, default 2): min and median.
#
#   bench/runner_games/run_startup.sh BUILD_DIR      (REPEAT default 9)
set -euo pipefail
build=$(cd "${1:?usage: run_startup.sh BUILD_DIR}" && pwd)
repeat=${REPEAT:-9}
core=${CORE:-2}
runner="$build/Runner.app/Contents/MacOS/runner"
maker="$build/bench/make_code_game"
for f in "$runner" "$maker"; do [ -x "$f" ] || { echo "missing $f (build the runner and make_code_game)" >&2; exit 1; }; done
for tool in valgrind perf taskset; do
  command -v $tool > /dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d /tmp/startup_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
"$maker" "$work/empty.ios" -
run() { HOME="$work/home" "$@" "$runner" -headless -game "$work/empty.ios" > /dev/null 2>> "$work/stderr"; }

run valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" 2> "$work/callgrind.log"
ir=$(sed -n 's/^summary: *//p' "$work/callgrind.out")

times=()
faults=()
for _ in $(seq 1 "$repeat"); do
  run taskset -c "$core" perf stat -x, -e task-clock,minor-faults -o "$work/stat.csv"
  times+=("$(awk -F, '/task-clock/ {print $1}' "$work/stat.csv")")
  faults+=("$(awk -F, '/minor-faults/ {print $1}' "$work/stat.csv")")
done
stats() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {printf "min %s median %s", v[1], v[int((NR + 1) / 2)]}'; }
printf 'start-up of an empty game, headless\n'
printf '  instructions (callgrind): %s\n' "$ir"
printf '  processor ms (%d runs):    %s\n' "$repeat" "$(stats "${times[@]}")"
printf '  minor page faults:        %s\n' "$(stats "${faults[@]}")"
echo "load: $(uptime)"
