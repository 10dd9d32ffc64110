// The audio readers' fuzz corpus, replayed: WAV files, Ogg streams, the
// sound chunks of game data files in both sound systems and audio group
// files are read (and prepared) without a fault.
#include "helpers/fuzz_corpus.h"

extern "C" int AudioFuzzEntry(const uint8_t* data, size_t size);

namespace {

TEST(AudioFuzzCorpus, EveryInputIsReadWithoutAFault) { fuzz_corpus::Replay("audio", AudioFuzzEntry); }

}  // namespace
