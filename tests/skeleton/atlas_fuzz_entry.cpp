// The atlas fuzz target's entry point, built into the skeleton tests under
// its own name for the corpus replay.
#define LLVMFuzzerTestOneInput AtlasFuzzEntry
#include "../../fuzz/atlas_fuzz.cpp"
