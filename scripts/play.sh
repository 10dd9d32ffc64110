#!/usr/bin/env bash
# Installs what is missing, builds and plays.
# Without arguments it plays Skorvania from its bundle (Skorvania.app, with
# the data file built from the repository's sources). With arguments it runs
# the runner with them, e.g. ./scripts/play.sh -game path/to/game.ios
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRUNNER_TESTS=OFF -DRUNNER_BENCH=OFF >/dev/null
if [ "$#" -eq 0 ]; then
  cmake --build "$build" --target skorvania_app
  exec "$build/Skorvania.app/Contents/MacOS/Skorvania"
fi
cmake --build "$build" --target runner
# The bundle copy finds its game in Contents/Resources/game.ios.
exec "$build/Runner.app/Contents/MacOS/runner" "$@"
