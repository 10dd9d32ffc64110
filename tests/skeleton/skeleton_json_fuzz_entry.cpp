// The skeleton JSON fuzz target's entry point, built into the skeleton
// tests under its own name for the corpus replay.
#define LLVMFuzzerTestOneInput SkeletonJsonFuzzEntry
#include "../../fuzz/skeleton_json_fuzz.cpp"
