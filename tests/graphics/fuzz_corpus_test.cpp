// The model text fuzz target's corpus, replayed: every text loads (or is
// refused) without reading outside its bytes, and saves stably.
#include "helpers/fuzz_corpus.h"

extern "C" int ModelTextFuzzEntry(const uint8_t* data, size_t size);

namespace {

TEST(GraphicsFuzzCorpus, ModelText) { fuzz_corpus::Replay("model_text", ModelTextFuzzEntry); }

}  // namespace
