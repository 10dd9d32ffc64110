#!/usr/bin/env bash
# Installs what is missing, builds the runner and plays the game.
# Extra arguments are passed to the runner.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRUNNER_TESTS=OFF -DRUNNER_BENCH=OFF >/dev/null
cmake --build "$build" --target runner
# The bundle copy finds its game in Contents/Resources/game.ios.
exec "$build/Runner.app/Contents/MacOS/runner" "$@"
