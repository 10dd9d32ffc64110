// The programs these tests start open their audio on SDL's dummy driver
// unless a test names another in the program's environment: a real device
// would be the machine's, and where no sound server runs, the server's
// client leaves a folder in /tmp at every start that tries one.
#include <cstdlib>

namespace {

const bool kDummyAudio = [] {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return true;
}();

}  // namespace
