// The HTTP text fuzz target's entry point, built into the platform tests
// under its own name for the corpus replay.
#define LLVMFuzzerTestOneInput HttpTextFuzzEntry
#include "../../fuzz/http_text_fuzz.cpp"
