// Where the runner meets networking, the debugger link and the profiler: the
// link's questions about the game and the loop, answered here once.
#pragma once

// Installs the debugger link's hooks and answers, the profiler's names and
// the "-networkdebug" switch. Run once by the module start-up.
void NetworkWiring_Install();
// The game has ended: the profile is written (while the code's names still
// exist) and the sockets are released.
void NetworkWiring_GameEnd();
// When the application bundle names a Steam application ("ZRMacSteamId" in
// its Info.plist), starts Steam with it; once per process.
void NetworkWiring_StartSteamFromBundle();
