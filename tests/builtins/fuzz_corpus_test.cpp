// The text readers fuzz target's corpus, replayed: ds_* read texts, JSON,
// ini, Base64, CSV and stored secure maps; none may crash or read outside
// its text.
#include "helpers/fuzz_corpus.h"

extern "C" int TextReadersFuzzEntry(const uint8_t* data, size_t size);

namespace {

TEST(TextReadersFuzzCorpus, Corpus) { fuzz_corpus::Replay("text_readers", TextReadersFuzzEntry); }

}  // namespace
