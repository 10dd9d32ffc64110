/*
 * Answers the orientation and power calls with fixed results; the one state kept is the four flags
 * of the game options, stored as a set and read back as a set.
 */
#include "platform/os_services.h"

namespace {

struct Orientations {
    bool landscape, portrait, landscapeFlipped, portraitFlipped;
};
Orientations s_options = {true, true, true, true};

}  // namespace

int OS_GetOrientation() { return 0; }

void OS_SetAllowedOrientations(bool, bool, bool, bool) {}

void OS_SetOptionsOrientations(bool landscape, bool portrait, bool landscapeFlipped, bool portraitFlipped) {
    s_options = Orientations{landscape, portrait, landscapeFlipped, portraitFlipped};
    OS_SetAllowedOrientations(landscape, portrait, landscapeFlipped, portraitFlipped);
}

// The four pointers are written without a test, so none may be null.
void OS_GetOptionsOrientations(bool* landscape, bool* portrait, bool* landscapeFlipped, bool* portraitFlipped) {
    *landscape = s_options.landscape;
    *portrait = s_options.portrait;
    *landscapeFlipped = s_options.landscapeFlipped;
    *portraitFlipped = s_options.portraitFlipped;
}

void OS_SetPowerSave(bool) {}
