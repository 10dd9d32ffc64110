// The audio readers' fuzz target's entry point, built into the audio tests
// under its own name for the corpus replay.
#define LLVMFuzzerTestOneInput AudioFuzzEntry
#include "../../fuzz/audio_fuzz.cpp"
