// The calling instance's alarms, the game speed, the window's native
// handles, the clipboard, and the program-priority and application-title
// built-ins (which have nothing to act on here).
#pragma once
#include "value/abi/builtin.h"

struct RValue;

#define MISC_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
MISC_BUILTIN(F_AlarmSet);
MISC_BUILTIN(F_AlarmGet);
MISC_BUILTIN(F_GameSetSpeed);
MISC_BUILTIN(F_GameGetSpeed);
MISC_BUILTIN(F_WindowHandle);
MISC_BUILTIN(F_WindowDevice);
MISC_BUILTIN(F_SetProgramPriority);
MISC_BUILTIN(F_SetApplicationTitle);
MISC_BUILTIN(F_ClipboardHasText);
MISC_BUILTIN(F_ClipboardSetText);
MISC_BUILTIN(F_ClipboardGetText);
#undef MISC_BUILTIN
