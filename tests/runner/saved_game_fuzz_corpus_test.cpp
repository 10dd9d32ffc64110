// The saved-game fuzz target's corpus, replayed, and the target's own save
// cut and flipped: no input may crash, and a failed load changes nothing
// (the target aborts otherwise).
#include <cstdlib>
#include <fstream>

#include "helpers/fuzz_corpus.h"

extern "C" int SavedGameFuzzEntry(const uint8_t* data, size_t size);
std::vector<uint8_t> SavedGameFuzz_Seed();

namespace {

TEST(SavedGameFuzzCorpus, Corpus) { fuzz_corpus::Replay("saved_game", SavedGameFuzzEntry); }

TEST(SavedGameFuzzCorpus, CutsAndFlipsOfAWholeSave) {
    // The target builds its game in the process: a fresh one.
    RunInFreshProcess([] {
        const std::vector<uint8_t> seed = SavedGameFuzz_Seed();
        ASSERT_GT(seed.size(), 100u);
        // RUNNER_WRITE_SAVED_GAME_SEED=path writes the seed for the corpus.
        if (const char* out = std::getenv("RUNNER_WRITE_SAVED_GAME_SEED")) {
            std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(seed.data()),
                                                       static_cast<std::streamsize>(seed.size()));
        }
        EXPECT_EQ(SavedGameFuzzEntry(seed.data(), seed.size()), 0);
        for (size_t cut = 0; cut < seed.size(); cut += 97) {
            std::vector<uint8_t> bytes(seed.begin(), seed.begin() + static_cast<long>(cut));
            EXPECT_EQ(SavedGameFuzzEntry(bytes.data(), bytes.size()), 0);
        }
        for (size_t at = 0; at < seed.size(); at += 211) {
            std::vector<uint8_t> bytes = seed;
            bytes[at] ^= 0x5A;
            EXPECT_EQ(SavedGameFuzzEntry(bytes.data(), bytes.size()), 0);
        }
    });
}

}  // namespace
