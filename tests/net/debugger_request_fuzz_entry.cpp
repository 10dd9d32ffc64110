// The debugger request fuzz target's entry point, built into the network
// tests under its own name for the corpus replay.
#define LLVMFuzzerTestOneInput DebuggerRequestFuzzEntry
#include "../../fuzz/debugger_request_fuzz.cpp"
