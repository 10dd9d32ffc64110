// The virtual-key fuzz target's entry point, built into the platform tests
// under its own name, and its corpus replayed.
#include "helpers/fuzz_corpus.h"

#define LLVMFuzzerTestOneInput VirtualKeysFuzzEntry
#include "../../fuzz/virtual_keys_fuzz.cpp"

TEST(VirtualKeysFuzz, CorpusReplays) { fuzz_corpus::Replay("virtual_keys", VirtualKeysFuzzEntry); }
