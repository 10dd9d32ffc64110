// The HTTP text fuzz target's corpus, replayed: server header blocks and
// lines, request header texts and file filters. None may crash, read
// outside what came, or let a line break into a header.
#include "helpers/fuzz_corpus.h"

extern "C" int HttpTextFuzzEntry(const uint8_t* data, size_t size);

namespace {

TEST(PlatformFuzzCorpus, HttpTexts) { fuzz_corpus::Replay("http_text", HttpTextFuzzEntry); }

}  // namespace
