// The save file fuzz target's entry point, built into the game's tests under
// its own name, and the replay of its corpus.
#define LLVMFuzzerTestOneInput SavefileFuzzEntry
#include "../../fuzz/savefile_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

#include "helpers/fuzz_corpus.h"

TEST(SavefileFuzzCorpus, Corpus) { fuzz_corpus::Replay("savefile", SavefileFuzzEntry); }
