// The game fuzz target's entry point, built into the runner tests under its
// own name for the corpus replay.
#define LLVMFuzzerTestOneInput GameFuzzEntry
#include "../../fuzz/game_fuzz.cpp"
