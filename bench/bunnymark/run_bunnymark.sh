#!/usr/bin/env bash
# The bunnymark side by side: for each N, the runner plays the bunnymark game
# (make_bunnymark) and LÖVE 11.4 runs its bunnymark (love/), one after the
# other inside one virtual display, window 800x600, vertical sync off, 60
# warm-up frames then FRAMES timed ones; each side times its own frames.
# Prints mean and p95 ms per frame and the draw calls of a frame of both,
# then the min and median of the runs' means for each side and N.
# SHAPE picks the game (make_bunnymark): "room" (default), the bunnies placed
# by an older-format room, or "layer", a newer-format game that makes them
# on an automatic instance layer at a game speed of 1000000.
#
#   bench/bunnymark/run_bunnymark.sh BUILD_DIR [N ...]      (default N: 1000 10000 50000)
# FRAMES (default 300), REPEAT (runs per side and N, default 1) and SHAPE
# come from the environment.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run_bunnymark.sh BUILD_DIR [N ...]}" && pwd)
shift
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000 10000 50000)
frames=${FRAMES:-300}
repeat=${REPEAT:-1}
shape=${SHAPE:-room}
runner="$build/src/runner"
[ -x "$runner" ] || runner=$(find "$build" -path '*MacOS/runner' -type f | head -1)
maker="$build/bench/make_bunnymark"
shim="$build/bench/libgl_draw_count.so"
for f in "$runner" "$maker" "$shim"; do [ -e "$f" ] || { echo "missing $f (build with -DRUNNER_BENCH=ON)" >&2; exit 1; }; done
command -v love > /dev/null || { echo "love is not installed (scripts/install-deps.sh)" >&2; exit 1; }
command -v xvfb-run > /dev/null || { echo "xvfb-run is not installed (scripts/install-deps.sh)" >&2; exit 1; }

work=$(mktemp -d /tmp/bunnymark.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp -r "$here/love" "$work/love"
for n in "${counts[@]}"; do "$maker" "$work/bunnies_$n.ios" "$n" "$frames" 60 "$shape"; done

# One virtual display for every run.
cat > "$work/inside.sh" <<INSIDE
set -u
for n in ${counts[*]}; do
  for r in \$(seq 1 $repeat); do
    rm -f "$work/ours_\$n.txt" "$work/count_\$n.txt"
    SDL_AUDIODRIVER=dummy timeout 600 env GL_DRAW_COUNT_OUT="$work/count_\$n.txt" LD_PRELOAD="$shim" \
      "$runner" -game "$work/bunnies_\$n.ios" -noaudio -debugoutput "$work/ours_\$n.txt" > /dev/null 2>&1
    echo "ours n=\$n \$(grep -h '^frame_us' "$work/ours_\$n.txt" | tail -1) \$(cat "$work/count_\$n.txt" 2>/dev/null)"
    echo "love n=\$n \$(BUNNIES=\$n FRAMES=$frames timeout 600 love "$work/love" 2>/dev/null | grep '^bunnies=' | tail -1)"
  done
done
INSIDE
xvfb-run -a -s '-screen 0 1024x768x24' bash "$work/inside.sh" > "$work/results.txt"

echo "shape: $shape  load: $(uptime)"
printf '%-6s %7s %10s %10s %9s\n' side N mean_ms p95_ms drawcalls
awk '
/^ours / {
    n = substr($2, 3); k = 0; calls = "?"
    for (i = 3; i <= NF; ++i) {
        if ($i ~ /^last_frame=/) { split($i, a, "="); calls = a[2] }
        else if ($i ~ /^[0-9]+$/) t[++k] = $i / 1000.0
    }
    if (k == 0) { printf "%-6s %7s %10s %10s %9s\n", "ours", n, "fail", "fail", calls; next }
    # insertion sort (mawk has no asort)
    for (i = 2; i <= k; ++i) { v = t[i]; j = i - 1; while (j >= 1 && t[j] > v) { t[j + 1] = t[j]; --j } t[j + 1] = v }
    sum = 0; for (i = 1; i <= k; ++i) sum += t[i]
    p = int(k * 0.95); if (p < 1) p = 1
    printf "%-6s %7s %10.3f %10.3f %9s\n", "ours", n, sum / k, t[p], calls
    delete t
    keep("ours", n, sum / k)
}
/^love / {
    n = substr($2, 3); mean = "fail"; p95 = "fail"; calls = "?"
    for (i = 3; i <= NF; ++i) {
        split($i, a, "=")
        if (a[1] == "mean_ms") mean = a[2]; else if (a[1] == "p95_ms") p95 = a[2]; else if (a[1] == "drawcalls") calls = a[2]
    }
    printf "%-6s %7s %10s %10s %9s\n", "love", n, mean, p95, calls
    if (mean != "fail") keep("love", n, mean + 0)
}
# The runs of a side and N: min and median of their means.
function keep(side, n, mean) {
    key = side " " n
    if (!(key in runs)) order[++keys] = key
    runs[key]++
    means[key, runs[key]] = mean
}
END {
    if (keys == 0) exit
    printf "\n%-6s %7s %5s %10s %10s\n", "side", "N", "runs", "min_ms", "median_ms"
    for (q = 1; q <= keys; ++q) {
        key = order[q]; k = runs[key]
        for (i = 1; i <= k; ++i) u[i] = means[key, i]
        for (i = 2; i <= k; ++i) { v = u[i]; j = i - 1; while (j >= 1 && u[j] > v) { u[j + 1] = u[j]; --j } u[j + 1] = v }
        med = k % 2 ? u[(k + 1) / 2] : (u[k / 2] + u[k / 2 + 1]) / 2
        split(key, sn, " ")
        printf "%-6s %7s %5d %10.3f %10.3f\n", sn[1], sn[2], k, u[1], med
    }
}' "$work/results.txt"
