#!/usr/bin/env bash
# Idioms game code leans on (runner_games/idioms.qnl), in the runner program,
# headless: each timed at N and at 10N items, REPEAT runs each (default 3)
# pinned to one core (CORE, default 2), and the text loops in lua5.4
# (idioms_text.lua, rows lua_NAME). Prints the median milliseconds at both
# sizes and how each grows for ten times the items.
#
#   bench/runner_games/run_idioms.sh BUILD_DIR [N]      (default N 2000)
set -euo pipefail
build=$(cd "${1:?usage: run_idioms.sh BUILD_DIR [N]}" && pwd)
small=${2:-2000}
repeat=${REPEAT:-3}
core=${CORE:-2}
here=$(cd "$(dirname "$0")" && pwd)
runner="$build/Runner.app/Contents/MacOS/runner"
game="$build/bench/runner_games/idioms.ios"
for f in "$runner" "$game"; do [ -e "$f" ] || { echo "missing $f (build the runner and idioms_game)" >&2; exit 1; }; done

work=$(mktemp -d /tmp/idioms.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
for n in "$small" $((small * 10)); do
  for r in $(seq 1 "$repeat"); do
    HOME="$work/home" SDL_AUDIODRIVER=dummy BENCH_N=$n taskset -c "$core" "$runner" -headless -game "$game" \
      -debugoutput "$work/out_${n}_$r.txt" > /dev/null 2>&1
    grep -a '^idiom ' "$work/out_${n}_$r.txt" | awk -v n="$n" '{print n, $2, $3}' >> "$work/all.txt"
    # (the text loops in Lua beside them, same sizes, same core)
    if command -v lua5.4 > /dev/null; then
      taskset -c "$core" lua5.4 "$here/idioms_text.lua" "$n" 2> /dev/null | awk -v n="$n" '/^idiom /{print n, "lua_" $2, $3}' >> "$work/all.txt"
    fi
  done
done
printf '%-34s %12s %12s %8s\n' idiom "ms at $small" "ms at $((small * 10))" growth
awk -v small="$small" '
  { key = $2; if ($1 == small) a[key] = a[key] " " $3; else b[key] = b[key] " " $3; if (!(key in seen)) { seen[key] = 1; order[++count] = key } }
  function median(list,   v, m, i, j, t) {
    m = split(list, v, " ");
    for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
    return v[int((m + 1) / 2)] + 0
  }
  END {
    for (i = 1; i <= count; i++) {
      k = order[i]; x = median(a[k]); y = median(b[k])
      printf "%-34s %12.2f %12.2f %8.1f\n", k, x, y, (x > 0 ? y / x : 0)
    }
  }' "$work/all.txt"
