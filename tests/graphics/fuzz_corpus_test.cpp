// The image decoder fuzz target's corpus and the image test suites the
// decoder tests read, replayed through the target: every file goes to the
// PNG, JPEG and GIF decoders; none may crash or read outside its bytes.
#include "helpers/fuzz_corpus.h"

extern "C" int ImageDecodeFuzzEntry(const uint8_t* data, size_t size);

namespace {

TEST(ImageFuzzCorpus, Corpus) { fuzz_corpus::Replay("image_decode", ImageDecodeFuzzEntry); }

TEST(ImageFuzzCorpus, TestImages) {
    for (const char* folder : {"png/pngsuite", "png/crashers", "jpeg"}) {
        SCOPED_TRACE(folder);
        fuzz_corpus::ReplayFolder(folder, ImageDecodeFuzzEntry);
    }
}

}  // namespace
