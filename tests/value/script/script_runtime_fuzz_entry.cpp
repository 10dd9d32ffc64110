// The script runtime fuzz target's entry point, built into the value tests
// under its own name for the corpus replay.
#define LLVMFuzzerTestOneInput ScriptRuntimeFuzzEntry
#include "../../../fuzz/script_runtime_fuzz.cpp"
