// Small services of the operating system that other platforms have and this
// one answers with fixed values: the display's orientation (always
// landscape), the orientations a game allows (nothing to tell the system),
// and power saving (nothing to switch).
#pragma once

// 0: landscape.
int OS_GetOrientation();
void OS_SetAllowedOrientations(bool landscape, bool portrait, bool landscapeFlipped, bool portraitFlipped);
// The game options' orientations, given by the runner core when it reads
// them and kept for os_lock_orientation to put back (all until then).
void OS_SetOptionsOrientations(bool landscape, bool portrait, bool landscapeFlipped, bool portraitFlipped);
void OS_GetOptionsOrientations(bool* landscape, bool* portrait, bool* landscapeFlipped, bool* portraitFlipped);
void OS_SetPowerSave(bool on);
