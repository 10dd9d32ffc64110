// The game fuzz target's corpus and the loader's, replayed through the game
// target: each file is loaded, its first room started and a few frames run
// and drawn; none may crash.
#include "helpers/fuzz_corpus.h"

extern "C" int GameFuzzEntry(const uint8_t* data, size_t size);

namespace {

TEST(GameFuzzCorpus, Games) {
    fuzz_corpus::Replay("game", GameFuzzEntry);
    fuzz_corpus::Replay("loader", GameFuzzEntry);
}

}  // namespace
