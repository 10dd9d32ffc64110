// The network packet fuzz target's entry point, built into the network tests
// under its own name for the corpus replay.
#define LLVMFuzzerTestOneInput NetPacketFuzzEntry
#include "../../fuzz/net_packet_fuzz.cpp"
