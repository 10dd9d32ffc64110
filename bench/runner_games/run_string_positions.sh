#!/usr/bin/env bash
# Reading a string by character position in the real runner beside lua5.4 on
# the same algorithm, in one run: a headless game whose create event reads
# every position of an N-character string once (string_char_at compared
# with a letter, ord(string_char_at) summed, string_copy of 8 compared with a
# text) against lua5.4's string.sub and string.byte on the same string, for
# N and 10N. The UTF-8 rows read a text with two 2-byte letters in every ten
# (Lua's byte functions cannot read it by character; they show our growth).
# Processor time (task-clock) of each whole process, min and median of
# REPEAT runs pinned to one core; the work is that time less the time of the
# same program with an empty loop (N = 0: the start-up, the string made),
# taken from the medians. Prints each side's work, ours/lua, 10N/N and each
# side's result (they must be equal).
#
#   bench/runner_games/run_string_positions.sh BUILD_DIR [N]   (default N 100000; REPEAT 5, CORE 2)
set -euo pipefail
build=$(cd "${1:?usage: run_string_positions.sh BUILD_DIR [N]}" && pwd)
small=${2:-100000}
repeat=${REPEAT:-5}
core=${CORE:-2}
runner="$build/Runner.app/Contents/MacOS/runner"
maker="$build/bench/make_code_game"
for f in "$runner" "$maker"; do [ -x "$f" ] || { echo "missing $f (build the runner and make_code_game)" >&2; exit 1; }; done
command -v lua5.4 > /dev/null || { echo "lua5.4 is not installed (scripts/install-deps.sh)" >&2; exit 1; }
command -v perf > /dev/null || { echo "perf is not installed" >&2; exit 1; }

work=$(mktemp -d /tmp/string_positions.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"

# for (local.i = 1; local.i <= n; ++local.i) { body }; the result of local.c
# goes to the debug output.
game() {  # name n base body
  local name=$1 n=$2 base=$3 body=$4
  cat > "$work/$name.asm" <<ASM
.local s
.local i
.local c
push.i $((n / 10))
conv.i.v
push.s "$base"
conv.s.v
call.i string_repeat(argc=2)
pop.v.v local.s
push.i 0
conv.i.v
pop.v.v local.c
push.i 1
conv.i.v
pop.v.v local.i
loop:
push.v local.i
push.i $n
cmp.i.v le
bf done
$body
push.v local.i
push.i 1
add.i.v
pop.v.v local.i
b loop
done:
push.v local.c
call.i string(argc=1)
call.i show_debug_message(argc=1)
popz.v
exit.i
ASM
  "$maker" "$work/$name.ios" "$work/$name.asm"
}
count_if_equal() {  # call (with the string and position pushed) then compare with text
  printf '%s\npush.s "%s"\nconv.s.v\ncmp.v.v eq\nbf skip\npush.v local.c\npush.i 1\nadd.i.v\npop.v.v local.c\nskip:' "$1" "$2"
}
char_at=$(count_if_equal $'push.v local.i\npush.v local.s\ncall.i string_char_at(argc=2)' e)
ord_at=$'push.v local.i\npush.v local.s\ncall.i string_char_at(argc=2)\ncall.i ord(argc=1)\npush.v local.c\nadd.v.v\npop.v.v local.c'
copy8=$(count_if_equal $'push.i 8\nconv.i.v\npush.v local.i\npush.v local.s\ncall.i string_copy(argc=3)' efghijab)
utf_char_at=$(count_if_equal $'push.v local.i\npush.v local.s\ncall.i string_char_at(argc=2)' é)
utf_copy8=$(count_if_equal $'push.i 8\nconv.i.v\npush.v local.i\npush.v local.s\ncall.i string_copy(argc=3)' éfghiĵab)

lua() {  # name n body
  cat > "$work/$1.lua" <<LUA
local s = string.rep("abcdefghij", $2 // 10)
local c = 0
local sub, byte = string.sub, string.byte
for i = 1, $2 do
  $3
end
print(c)
LUA
}

shapes=(char_at ord_at copy8 utf_char_at utf_copy8)
game "empty_0" 0 abcdefghij ""
lua "empty_0" 0 ""
for n in $small $((small * 10)); do
  game "char_at_$n" $n abcdefghij "$char_at"
  game "ord_at_$n" $n abcdefghij "$ord_at"
  game "copy8_$n" $n abcdefghij "$copy8"
  game "utf_char_at_$n" $n abcdéfghiĵ "$utf_char_at"
  game "utf_copy8_$n" $n abcdéfghiĵ "$utf_copy8"
  lua "char_at_$n" $n 'if sub(s, i, i) == "e" then c = c + 1 end'
  lua "ord_at_$n" $n 'c = c + byte(s, i)'
  lua "copy8_$n" $n 'if sub(s, i, i + 7) == "efghijab" then c = c + 1 end'
done

ms() { awk -F, '/task-clock/ {print $1}' "$work/stat.csv"; }
stats() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {printf "%s %s", v[1], v[int((NR + 1) / 2)]}'; }
# Runs ours (and Lua's when there is one) REPEAT times: "min median min median".
measure() {
  local name=$1 ours=() theirs=()
  for _ in $(seq 1 "$repeat"); do
    rm -f "$work/out.txt"
    HOME="$work/home" taskset -c "$core" perf stat -x, -e task-clock -o "$work/stat.csv" \
      "$runner" -headless -game "$work/$name.ios" -debugoutput "$work/out.txt" > /dev/null 2>&1
    ours+=("$(ms)")
    if [ -e "$work/$name.lua" ]; then
      taskset -c "$core" perf stat -x, -e task-clock -o "$work/stat.csv" lua5.4 "$work/$name.lua" > "$work/lua.txt"
      theirs+=("$(ms)")
    fi
  done
  echo "$(stats "${ours[@]}") $([ ${#theirs[@]} -gt 0 ] && stats "${theirs[@]}" || echo - -)"
}
less() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", a - b}'; }
over() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else printf "-"}'; }

read -r _ base_ours _ base_lua <<< "$(measure empty_0)"
printf 'empty loop (start-up): ours %sms, lua %sms (medians)\n' "$base_ours" "$base_lua"
declare -A work
printf '%-22s %11s %11s %11s %11s %9s %10s %10s  %s\n' "shape N" "ours med" "ours work" "lua med" "lua work" \
  "ours/lua" "ours 10N/N" "lua 10N/N" "results (ours lua)"
for shape in "${shapes[@]}"; do
  for n in $small $((small * 10)); do
    name="${shape}_$n"
    read -r _ omed _ lmed <<< "$(measure "$name")"
    ow=$(less "$omed" "$base_ours")
    lw=- ratio=- lres=-
    if [ "$lmed" != - ]; then
      lw=$(less "$lmed" "$base_lua")
      ratio=$(over "$ow" "$lw")
      lres=$(head -1 "$work/lua.txt")
    fi
    work["$shape $n"]="$ow $lw"
    g_ours=- g_lua=-
    if [ "$n" != "$small" ]; then
      read -r a b <<< "${work["$shape $small"]}"
      g_ours=$(over "$ow" "$a")
      [ "$b" != - ] && g_lua=$(over "$lw" "$b")
    fi
    printf '%-22s %9sms %9sms %9sms %9sms %9s %10s %10s  %s %s\n' "$shape $n" "$omed" "$ow" "$lmed" "$lw" \
      "$ratio" "$g_ours" "$g_lua" "$(tail -1 "$work/out.txt" 2>/dev/null)" "$lres"
  done
done
echo "load: $(uptime)"
