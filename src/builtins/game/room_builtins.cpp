/*
 * Unpacks script arguments for room and game control and passes them on. Moves, restarts and the
 * game's end go to the request functions of room_commands, which record a pending code, so the
 * current room is still in place when these return. The questions about rooms are answered at once
 * from the room table, with -1 where a room has no neighbour.
 */
#include "builtins/game/room_builtins.h"

#include "value/abi/builtin_result.h"
#include "builtins/game/room_commands.h"
#include "foundation/timing.h"
#include "room/room_table.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

void F_RoomGoto(RValue&, CInstance*, CInstance*, int, RValue* args) { RoomGoto(ZRGetInt32(args, 0)); }

void F_RoomGotoPrevious(RValue&, CInstance*, CInstance*, int, RValue*) { RoomGotoPrevious(); }

void F_RoomGotoNext(RValue&, CInstance*, CInstance*, int, RValue*) { RoomGotoNext(); }

void F_RoomPrevious(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t room = ZRGetInt32(args, 0);
    int32_t answer = -1;
    // The room must exist before its place in the order is asked for; an unknown room and the
    // first room both answer -1.
    if (Room_Exists(room) && room != Room_First()) answer = Room_Previous(room);
    Result_SetNumber(result, answer);
}

void F_RoomNext(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t room = ZRGetInt32(args, 0);
    int32_t answer = -1;
    if (Room_Exists(room) && room != Room_Last()) answer = Room_Next(room);
    Result_SetNumber(result, answer);
}

void F_RoomRestart(RValue&, CInstance*, CInstance*, int, RValue*) { RoomRestart(); }

void F_GameEnd(RValue&, CInstance*, CInstance*, int, RValue*) { GameEndRequest(); }

void F_GameRestart(RValue&, CInstance*, CInstance*, int, RValue*) { GameRestart(); }

// Ignores its arguments and answers -1, as F_TransitionExists does.
void F_TransitionDefine(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetNumber(result, -1); }

void F_TransitionExists(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetNumber(result, -1); }

void F_Sleep(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // Widened before the product, so long sleeps do not wrap into negatives.
    const int64_t ms = ZRGetInt32(args, 0);
    // The factor turns milliseconds into microseconds: 3,000,000 ms becomes 3,000,000,000, beyond
    // the 32-bit limit of 2,147,483,647. Zero and negative times return at once.
    if (ms > 0) Timing_Sleep(ms * 1000);
}

void F_RoomExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Result_SetNumber(result, Room_Exists(ZRGetInt32(args, 0)) ? 1.0 : 0.0);
}

void F_RoomGetName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const char* name = Room_GetName(ZRGetInt32(args, 0));
    RValue_SetString(&result, name);
}
