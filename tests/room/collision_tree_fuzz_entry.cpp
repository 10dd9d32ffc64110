// The collision tree fuzz target's entry point, built into the room tests
// under its own name for the corpus replay.
#define LLVMFuzzerTestOneInput CollisionTreeFuzzEntry
#include "../../fuzz/collision_tree_fuzz.cpp"
