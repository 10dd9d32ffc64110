#!/usr/bin/env bash
# Builds the memory manager's tests (and the foundation floor under them)
# with ThreadSanitizer, apart from the CMake build, and runs the tests that
# pass blocks between threads. The project's sanitizer build is ASan+UBSan,
# which cannot be combined with the thread checker.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/build/tsan"
mkdir -p "$out"
flags=(-std=c++20 -O1 -g -fsanitize=thread -fno-omit-frame-pointer -I"$root/src" -I"$root/tests")

objects=()
jobs=0
for src in "$root"/src/foundation/*.cpp "$root"/src/foundation/io/*.cpp; do
    # The embedded resources need a generated table; nothing here uses them.
    [[ "$src" == */embedded_resources.cpp ]] && continue
    obj="$out/$(basename "$(dirname "$src")")_$(basename "$src" .cpp).o"
    objects+=("$obj")
    g++ "${flags[@]}" -c "$src" -o "$obj" &
    jobs=$((jobs + 1))
    if ((jobs % 4 == 0)); then wait; fi
done
wait
rm -f "$out/libfoundation.a"
ar rcs "$out/libfoundation.a" "${objects[@]}"
for t in memory_manager_test pool_block_map_test; do
    g++ "${flags[@]}" -c "$root/tests/foundation/$t.cpp" -o "$out/$t.o"
done
g++ -fsanitize=thread -o "$out/memory_manager_tsan" "$out/memory_manager_test.o" "$out/pool_block_map_test.o" \
    "$out/libfoundation.a" -lgtest_main -lgtest -lz -lpthread
TSAN_OPTIONS="halt_on_error=1:${TSAN_OPTIONS:-}" "$out/memory_manager_tsan" \
    --gtest_filter='MemoryManager.Threads*:MemoryManager.Cells*:MemoryManager.BlocksPassed*:PoolBlockMap*'
