// The physics calls fuzz target's entry point, built into the physics tests
// under its own name for the corpus replay.
#define LLVMFuzzerTestOneInput PhysicsCallsFuzzEntry
#include "../../fuzz/physics_calls_fuzz.cpp"
