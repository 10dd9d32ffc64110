// The text readers fuzz target's entry point, built into the built-in tests
// under its own name for the corpus replay.
#define LLVMFuzzerTestOneInput TextReadersFuzzEntry
#include "../../fuzz/text_readers_fuzz.cpp"
