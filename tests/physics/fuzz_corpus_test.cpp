// The physics calls fuzz target's corpus, replayed: programs of physics_*
// calls and phy_* writes on the physics library, with world updates between
// them; none may crash, abort in the library or read out of bounds.
#include "helpers/fuzz_corpus.h"

extern "C" int PhysicsCallsFuzzEntry(const uint8_t* data, size_t size);

namespace {

TEST(PhysicsFuzzCorpus, PhysicsCalls) { fuzz_corpus::Replay("physics_calls", PhysicsCallsFuzzEntry); }

}  // namespace
