// The gamepad mapping fuzz target's entry point, built into the platform
// tests under its own name, and its corpus replayed.
#include "helpers/fuzz_corpus.h"

#define LLVMFuzzerTestOneInput GamepadMappingFuzzEntry
#include "../../fuzz/gamepad_mapping_fuzz.cpp"

TEST(GamepadMappingFuzz, CorpusReplays) { fuzz_corpus::Replay("gamepad_mapping", GamepadMappingFuzzEntry); }
