// The room and game control built-ins: room requests, the room order's
// neighbours, game end and restart, the inert transition names and sleep.
#pragma once

class CInstance;
struct RValue;

#define ROOM_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
ROOM_BUILTIN(F_RoomGoto);
ROOM_BUILTIN(F_RoomGotoPrevious);
ROOM_BUILTIN(F_RoomGotoNext);
ROOM_BUILTIN(F_RoomPrevious);
ROOM_BUILTIN(F_RoomNext);
ROOM_BUILTIN(F_RoomRestart);
ROOM_BUILTIN(F_GameEnd);
ROOM_BUILTIN(F_GameRestart);
ROOM_BUILTIN(F_TransitionDefine);
ROOM_BUILTIN(F_TransitionExists);
ROOM_BUILTIN(F_Sleep);
// Room table queries of the resource group, which registers them.
ROOM_BUILTIN(F_RoomExists);
ROOM_BUILTIN(F_RoomGetName);
#undef ROOM_BUILTIN
