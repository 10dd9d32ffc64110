// Shared set-up of the benchmarks that load a game.
#pragma once

// Sends all three consoles to one that drops all output; errors are
// reported headless.
void Silence();
// Frees the rooms, objects, scripts and loader state a loaded game leaves.
void ForgetGame();
