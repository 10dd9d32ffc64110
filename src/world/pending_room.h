// The room change that the main loop acts on after the step.
#pragma once
#include <cstdint>

constexpr int32_t ROOM_NONE = -1;
constexpr int32_t ROOM_ENDGAME = -100;
constexpr int32_t ROOM_RESTARTGAME = -200;
constexpr int32_t ROOM_LOADGAME = -300;
constexpr int32_t ROOM_ABORTGAME = -400;  // after an error or a chained launch

// -1 none, the codes above, or the index of the room to enter.
extern int32_t g_PendingRoomCode;
