// The image decoder fuzz target's entry point, built into the graphics tests
// under its own name for the corpus replay.
#define LLVMFuzzerTestOneInput ImageDecodeFuzzEntry
#include "../../fuzz/image_decode_fuzz.cpp"
