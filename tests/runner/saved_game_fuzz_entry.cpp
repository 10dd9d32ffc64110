// The saved-game fuzz target's entry point, built into the runner tests under
// its own name for the corpus replay.
#define LLVMFuzzerTestOneInput SavedGameFuzzEntry
#include "../../fuzz/saved_game_fuzz.cpp"
