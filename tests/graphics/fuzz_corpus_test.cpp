// The graphics fuzz targets' corpora, replayed through the targets: image
// files (the image target's corpus and the image test suites the decoder
// tests read) go to the PNG, JPEG and GIF decoders, model texts load (or are
// refused) and save stably; none may crash or read outside its bytes.
#include "helpers/fuzz_corpus.h"

extern "C" int ImageDecodeFuzzEntry(const uint8_t* data, size_t size);
extern "C" int ModelTextFuzzEntry(const uint8_t* data, size_t size);

namespace {

TEST(ImageFuzzCorpus, Corpus) { fuzz_corpus::Replay("image_decode", ImageDecodeFuzzEntry); }

TEST(ImageFuzzCorpus, TestImages) {
    for (const char* folder : {"png/pngsuite", "png/crashers", "jpeg"}) {
        SCOPED_TRACE(folder);
        fuzz_corpus::ReplayFolder(folder, ImageDecodeFuzzEntry);
    }
}

TEST(GraphicsFuzzCorpus, ModelText) { fuzz_corpus::Replay("model_text", ModelTextFuzzEntry); }

}  // namespace
