// The skeleton JSON and atlas fuzz targets' corpora, replayed: skeleton
// texts are read, posed, animated and bounded; atlas texts read and
// searched; none may crash or read outside its text.
#include "helpers/fuzz_corpus.h"

extern "C" int SkeletonJsonFuzzEntry(const uint8_t* data, size_t size);
extern "C" int AtlasFuzzEntry(const uint8_t* data, size_t size);

namespace {

TEST(SkeletonFuzzCorpus, SkeletonJson) { fuzz_corpus::Replay("skeleton_json", SkeletonJsonFuzzEntry); }

TEST(SkeletonFuzzCorpus, Atlas) { fuzz_corpus::Replay("atlas", AtlasFuzzEntry); }

}  // namespace
