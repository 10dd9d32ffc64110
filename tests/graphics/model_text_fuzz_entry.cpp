// The model text fuzz target's entry point, built into the graphics tests
// under its own name for the corpus replay.
#define LLVMFuzzerTestOneInput ModelTextFuzzEntry
#include "../../fuzz/model_text_fuzz.cpp"
