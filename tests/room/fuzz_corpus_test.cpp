// The collision tree fuzz target's corpus, replayed: every file's inserts,
// moves, removals and searches keep the tree's invariants and find what the
// brute-force model finds.
#include "helpers/fuzz_corpus.h"

extern "C" int CollisionTreeFuzzEntry(const uint8_t* data, size_t size);

namespace {

TEST(CollisionTreeFuzzCorpus, CollisionTree) { fuzz_corpus::Replay("collision_tree", CollisionTreeFuzzEntry); }

}  // namespace
