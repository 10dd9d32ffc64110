// Every test program, and every program a test starts, opens its audio on
// SDL's dummy driver unless a test names another (the disk driver, or one
// that does not exist): a real device would be the machine's, and where no
// sound server runs, the server's client leaves a folder in /tmp at every
// start that tries one. (Set at start-up, before any test runs: ctest runs
// each test in a process of its own.)
#include <cstdlib>

namespace {

const bool kTestAudioDriver = [] {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return true;
}();

}  // namespace
