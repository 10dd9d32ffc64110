// The vector data fuzz target's entry point, built into the sprite tests
// under its own name for the corpus replay.
#define LLVMFuzzerTestOneInput VectorDataFuzzEntry
#include "../../fuzz/vector_data_fuzz.cpp"
