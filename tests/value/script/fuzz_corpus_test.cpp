// The script runtime fuzz target's corpus, replayed: untrusted texts through
// ToNumber, parseInt/parseFloat, the string and pattern methods, JSON,
// Date.parse and script-chosen array sizes; none may crash or overrun.
#include "helpers/fuzz_corpus.h"

extern "C" int ScriptRuntimeFuzzEntry(const uint8_t* data, size_t size);

namespace {

TEST(ScriptRuntimeFuzzCorpus, EveryInputRunsCleanly) { fuzz_corpus::Replay("script_runtime", ScriptRuntimeFuzzEntry); }

}  // namespace
