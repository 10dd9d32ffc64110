#!/usr/bin/env bash
# Runs every libFuzzer target (or those named) for a given time each, at low
# priority, and lists the crashes found that were not known before.
#
#   fuzz/run_all.sh [-t SECONDS] [-p PARALLEL] [-b BUILD_DIR] [TARGET...]
#
#   -t  seconds per target (default 600)
#   -p  targets run at once (default 1)
#   -b  the clang fuzz build (default build/fuzz; configured and built when
#       missing, with CC=clang CXX=clang++ -DRUNNER_FUZZ=ON -DRUNNER_SANITIZE=ON)
#
# Without names, every target of fuzz/CMakeLists.txt runs. Each grows its
# corpus in BUILD_DIR/corpus/TARGET, starting from the seeds the tests keep
# (tests/data/fuzz/TARGET without "_fuzz"), and writes what fails (crashes,
# inputs over the per-input limit of 30 s) to BUILD_DIR/crashes/TARGET.
# The summary gives per target the inputs run, the coverage reached and the
# new crash, timeout and out-of-memory files; replay one with
#   BUILD_DIR/fuzz/TARGET FILE
# A fixed crasher belongs in the target's corpus, tests/data/fuzz/TARGET
# without "_fuzz", where the tests replay it from then on.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds=600
parallel=1
build="$root/build/fuzz"
while getopts "t:p:b:h" opt; do
    case "$opt" in
        t) seconds="$OPTARG" ;;
        p) parallel="$OPTARG" ;;
        b) build="$(realpath -m "$OPTARG")" ;;
        *) sed -n '2,/^set /{/^#/p}' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 2 ;;
    esac
done
shift $((OPTIND - 1))

data="$root/tests/data"
# Every target fuzz/CMakeLists.txt builds, each seeded from its corpus in
# tests/data/fuzz/<target without "_fuzz"> and the extra folders below.
mapfile -t all < <(sed -nE 's/^runner_fuzz_target\(([a-z0-9_]+).*/\1/p' "$root/fuzz/CMakeLists.txt")
declare -A extra_seeds=(
    [game_fuzz]="$data/fuzz/loader"
    [image_decode_fuzz]="$data/png $data/jpeg"
)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")

if [ ! -f "$build/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DRUNNER_FUZZ=ON -DRUNNER_SANITIZE=ON -DRUNNER_TESTS=OFF -DRUNNER_BENCH=OFF >/dev/null
fi
nice cmake --build "$build" --target "${targets[@]}"

# Leaks between inputs are not what these runs look for; every other report
# stops the run.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export SDL_AUDIODRIVER=dummy
ulimit -c 0

run_one() {
    local target="$1"
    local corpus="$build/corpus/$target" crashes="$build/crashes/$target" log="$build/logs/$target.log"
    mkdir -p "$corpus" "$crashes" "$build/logs"
    : >"$log"
    ls "$crashes" | sort > "$build/logs/$target.before"
    local from=()
    for dir in "$data/fuzz/${target%_fuzz}" ${extra_seeds[$target]:-}; do [ -d "$dir" ] && from+=("$dir"); done
    # A failing input ends a run: the target starts again on its grown
    # corpus for the time that is left. An input that runs longer than the
    # per-input limit is a failure too (a "timeout-" file): libFuzzer's own
    # timer enforces it in every target.
    local end=$((SECONDS + seconds)) left
    while left=$((end - SECONDS)); [ "$left" -gt 5 ]; do
        (cd "$build/logs" && nice "$build/fuzz/$target" -timeout=30 -rss_limit_mb=4096 -max_total_time="$left" \
            -print_final_stats=1 -artifact_prefix="$crashes/" "$corpus" "${from[@]}" >>"$log" 2>&1) || true
    done
}

running=0
for target in "${targets[@]}"; do
    run_one "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
        wait -n || true
        running=$((running - 1))
    fi
done
wait || true

# Crashers already kept by the tests are not new (libFuzzer names a file by
# the SHA-1 of its bytes).
known="$(find "$data" -type f -exec sha1sum {} + | cut -d' ' -f1 | sort -u)"
status=0
printf '%-22s %12s %8s %8s  %s\n' target inputs cov ft "new failures"
for target in "${targets[@]}"; do
    log="$build/logs/$target.log"
    execs="$(sed -nE 's/^stat::number_of_executed_units: ([0-9]+)/\1/p' "$log" | awk '{n += $1} END {print n + 0}')"
    last="$(grep -E ' cov: [0-9]+' "$log" | tail -1 || true)"
    cov="$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$last")"
    ft="$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$last")"
    fresh=()
    while read -r name; do
        [ -n "$name" ] || continue
        # Inputs that merely took long (over 10 s, on a loaded machine) are
        # kept for a look but are no failure.
        case "$name" in slow-unit-*) continue ;; esac
        sum="$(sha1sum "$build/crashes/$target/$name" | cut -d' ' -f1)"
        grep -qx "$sum" <<<"$known" || fresh+=("$name")
    done < <(comm -13 "$build/logs/$target.before" <(ls "$build/crashes/$target" | sort))
    printf '%-22s %12s %8s %8s  %s\n' "$target" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${#fresh[@]}"
    for name in "${fresh[@]}"; do
        echo "    $build/crashes/$target/$name"
        status=1
    done
done
exit "$status"
