#!/usr/bin/env bash
# An object's instances visited by `with` in the step they were all
# deactivated and activated again (the step's pending activation list names
# every one), in the runner program, windowed on a virtual display: N
# instances (N and 10N) of one object; in the second step the first one
# deactivates the others, activates them all again and times ten
# `with (object)` blocks that count the instances visited. Prints, for REPEAT
# runs (default 3) pinned to one core, the median milliseconds at both sizes
# and how they grow from N to 10N.
#
#   bench/runner_games/run_with_pending.sh BUILD_DIR [N]      (default N 2000; REPEAT 3, CORE 2)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run_with_pending.sh BUILD_DIR [N]}" && pwd)
small=${2:-2000}
repeat=${REPEAT:-3}
core=${CORE:-2}
runner="$build/Runner.app/Contents/MacOS/runner"
maker="$build/bench/make_code_game"
display="$here/../../tests/helpers/virtual_display.sh"
for f in "$runner" "$maker"; do [ -x "$f" ] || { echo "missing $f (build the runner and make_code_game)" >&2; exit 1; }; done
command -v Xvfb > /dev/null || { echo "Xvfb is not installed (scripts/install-deps.sh)" >&2; exit 1; }

work=$(mktemp -d /tmp/with_pending.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
cat > "$work/create.asm" <<'ASM'
pushi.e 0
pop.v.i global.phase
pushi.e 0
pop.v.i global.visits
exit.i
ASM
{
cat <<'ASM'
.local t
push.v self.id
push.i 100001
cmp.i.v ne
bf first
exit.i
first:
pushglb.v global.phase
pushi.e 1
add.i.v
pop.v.v global.phase
pushglb.v global.phase
pushi.e 2
cmp.i.v eq
bf out
pushi.e 1
conv.i.v
call.i instance_deactivate_all(argc=1)
popz.v
call.i instance_activate_all(argc=0)
popz.v
call.i get_timer(argc=0)
pop.v.v local.t
ASM
for k in 0 1 2 3 4 5 6 7 8 9; do
  printf 'pushi.e 0\npushenv wend%s\nwbody%s:\npushglb.v global.visits\npushi.e 1\nadd.i.v\npop.v.v global.visits\nwend%s:\npopenv wbody%s\n' $k $k $k $k
done
cat <<'ASM'
push.s "with_ms "
call.i get_timer(argc=0)
pushloc.v local.t
sub.v.v
pushi.e 1000
div.i.v
call.i string(argc=1)
add.v.s
push.s " visits "
add.s.v
pushglb.v global.visits
call.i string(argc=1)
add.v.v
call.i show_debug_message(argc=1)
popz.v
call.i game_end(argc=0)
popz.v
out:
exit.i
ASM
} > "$work/step.asm"
for n in $small $((small * 10)); do "$maker" "$work/with_$n.ios" "$work/create.asm" "$work/step.asm" $n 1000000; done

cat > "$work/inside.sh" <<INSIDE
set -u
for r in \$(seq 1 $repeat); do
  for n in $small $((small * 10)); do
    rm -f "$work/out.txt"
    HOME="$work/home" SDL_AUDIODRIVER=dummy taskset -c $core "$runner" -game "$work/with_\$n.ios" \
      -debugoutput "$work/out.txt" > /dev/null 2>&1
    echo "\$n \$(grep -ao 'with_ms .*' "$work/out.txt" | head -1)"
  done
done
INSIDE
"$display" -s '-screen 0 1024x768x24' bash "$work/inside.sh" > "$work/runs.txt"
printf '%-10s %14s %10s %12s\n' "instances" "ten with (ms)" "growth" "visits"
declare -A med
for n in $small $((small * 10)); do
  read -r m visits <<< "$(awk -v n=$n '$1 == n && $2 == "with_ms" {v[++k] = $3; c = $5}
    END {for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (v[j] < v[i]) {t = v[i]; v[i] = v[j]; v[j] = t}
         printf "%.2f %s", v[int((k + 1) / 2)], c}' "$work/runs.txt")"
  med[$n]=$m
  growth=-
  [ "$n" != "$small" ] && growth=$(awk -v a="$m" -v b="${med[$small]}" 'BEGIN {printf "%.1f", a / b}')
  printf '%-10s %14s %10s %12s\n' "$n" "$m" "$growth" "$visits"
done
