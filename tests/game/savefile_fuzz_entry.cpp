// The save file fuzz target's entry point, built into the game's tests under
// its own name, and the replay of its corpus.
#define LLVMFuzzerTestOneInput SavefileFuzzEntry
#include "../../fuzz/savefile_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

#include "helpers/fuzz_corpus.h"

TEST(SavefileFuzzCorpus, Corpus) {
    // The target starts the game once and keeps it; the test puts back what
    // it changed, so that later tests of this program start afresh.
    const std::string home = getenv("HOME") != nullptr ? getenv("HOME") : "";
    tagIConsole* consoles[] = {NullConsole.obj, DebugConsole.obj, ErrorConsole.obj};
    fuzz_corpus::Replay("savefile", SavefileFuzzEntry);
    Runner_Shutdown();
    RoomStart_SetHeadlessExit(nullptr);
    CompiledCode_SetFiller(nullptr);
    g_CompiledCodePresent = false;
    s_hud = nullptr;
    RemoveRoot();
    NullConsole.obj = consoles[0];
    DebugConsole.obj = consoles[1];
    ErrorConsole.obj = consoles[2];
    setenv("HOME", home.c_str(), 1);
}
