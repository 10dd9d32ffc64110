#!/usr/bin/env bash
# Destroying half of a room's instances in one step, in the runner program,
# windowed on a virtual display: N instances (N and 10N) of one object whose
# step event counts the steps; in the 40th, every instance of even id
# destroys itself. The first instance keeps the frame times (delta_time, in
# microseconds from one step to the next) of steps 37 to 42 and prints them;
# the room asks for a million steps a second, so no frame waits, and the
# first frames (whose drawing sets up the renderer) are passed over. Prints, for REPEAT
# runs (default 3) pinned to one core, the frame before the destruction, the
# frame of it, their difference (min and median) and how that grows from N
# to 10N.
#
#   bench/runner_games/run_destroy_half.sh BUILD_DIR [N]      (default N 10000; REPEAT 3, CORE 2)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run_destroy_half.sh BUILD_DIR [N]}" && pwd)
small=${2:-10000}
repeat=${REPEAT:-3}
core=${CORE:-2}
runner="$build/Runner.app/Contents/MacOS/runner"
maker="$build/bench/make_code_game"
display="$here/../../tests/helpers/virtual_display.sh"
for f in "$runner" "$maker"; do [ -x "$f" ] || { echo "missing $f (build the runner and make_code_game)" >&2; exit 1; }; done
command -v Xvfb > /dev/null || { echo "Xvfb is not installed (scripts/install-deps.sh)" >&2; exit 1; }

work=$(mktemp -d /tmp/destroy_half.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
cat > "$work/create.asm" <<'ASM'
push.i 0
pop.v.i self.t
push.s ""
conv.s.v
pop.v.v self.times
exit.i
ASM
cat > "$work/step.asm" <<'ASM'
push.v self.t
push.i 1
add.i.v
pop.v.v self.t
push.v self.id
push.i 100001
cmp.i.v eq
bf worker
push.v self.t
push.i 37
cmp.i.v gt
bf out
push.v self.times
push.v self.delta_time
call.i string(argc=1)
add.v.v
push.s " "
conv.s.v
add.v.v
pop.v.v self.times
push.v self.t
push.i 43
cmp.i.v eq
bf out
push.s "frame_us "
conv.s.v
push.v self.times
add.v.v
call.i show_debug_message(argc=1)
popz.v
call.i game_end(argc=0)
popz.v
out:
exit.i
worker:
push.v self.t
push.i 40
cmp.i.v eq
bf done
push.v self.id
push.i 2
mod.i.v
push.i 0
cmp.i.v eq
bf done
call.i instance_destroy(argc=0)
popz.v
done:
exit.i
ASM
for n in $small $((small * 10)); do "$maker" "$work/half_$n.ios" "$work/create.asm" "$work/step.asm" $n 1000000; done

cat > "$work/inside.sh" <<INSIDE
set -u
for r in \$(seq 1 $repeat); do
  for n in $small $((small * 10)); do
    rm -f "$work/out.txt"
    HOME="$work/home" SDL_AUDIODRIVER=dummy taskset -c $core "$runner" -game "$work/half_\$n.ios" \
      -debugoutput "$work/out.txt" > /dev/null 2>&1
    echo "\$n \$(grep -o 'frame_us .*' "$work/out.txt" | head -1)"
  done
done
INSIDE
"$display" -s '-screen 0 1024x768x24' bash "$work/inside.sh" > "$work/runs.txt"
# Frame times of steps 37..42 follow "frame_us": step 39's is the 3rd value,
# step 40's (the destruction) the 4th.
printf '%-10s %14s %14s %12s %12s %12s\n' "instances" "frame before" "destroying" "extra min" "extra med" "extra 10N/N"
declare -A med
for n in $small $((small * 10)); do
  read -r bmed dmed emin emed <<< "$(awk -v n=$n '$1 == n && $2 == "frame_us" {b[++k] = $5 / 1000; d[k] = $6 / 1000; e[k] = d[k] - b[k]}
    function sortv(a, m,   i, j, t) {for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (a[j] < a[i]) {t = a[i]; a[i] = a[j]; a[j] = t}}
    END {sortv(b, k); sortv(d, k); sortv(e, k); m = int((k + 1) / 2); printf "%.2f %.2f %.2f %.2f", b[m], d[m], e[1], e[m]}' "$work/runs.txt")"
  med[$n]=$emed
  growth=-
  [ "$n" != "$small" ] && growth=$(awk -v a="$emed" -v b="${med[$small]}" 'BEGIN {printf "%.2f", a / b}')
  printf '%-10s %12sms %12sms %10sms %10sms %12s\n' "$n" "$bmed" "$dmed" "$emin" "$emed" "$growth"
done
echo "load: $(uptime)"
