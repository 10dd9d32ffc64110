// The actions that reach the shell, the resource modules and other code:
// messages and questions, video, resource replacement from files, scripts
// and the parent's event, the cursor, full screen and the screenshot.
#include <string>

#include "audio/engine/audio_engine.h"
#include "audio/legacy/sound.h"
#include "builtins/action/action_builtins.h"
#include "builtins/interaction/interaction_functions.h"
#include "builtins/misc/event_builtins.h"
#include "foundation/io/file_io.h"
#include "graphics/window_module.h"
#include "platform/input_state.h"
#include "platform/message_box.h"
#include "platform/shell_window.h"
#include "platform/window_message.h"
#include "sprite/background.h"
#include "sprite/shapes/draw_builtins.h"
#include "sprite/sprite.h"
#include "value/abi/builtin_result.h"
#include "value/abi/runtime_error.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"
#include "vm/builtin_vars/builtin_var_links.h"
#include "vm/script.h"
#include "world/running_game.h"

#define ACTION(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

// ------------------------------------------------------------ messages

ACTION(F_ActionMessage) {
    (void)result;
    (void)self;
    (void)other;
    (void)argc;
    const std::string text = Interaction_MessageText(&args[0]);
    // No window (as under "-headless") shows nothing and returns at once.
    ShellShowMessage(text.c_str(), "", "OK", "");
    IO_Clear();
}

ACTION(F_ActionIfQuestion) {
    (void)self;
    (void)other;
    (void)argc;
    const std::string text = Interaction_MessageText(&args[0]);
    // Without a display the question answers no.
    const bool yes = InputQuery_ShowQuestionModal(Shell_GetWindowCaption(), text.c_str());
    Result_SetNumber(result, yes ? 1.0 : 0.0);
    IO_Clear();
}

ACTION(F_ActionShowVideo) {
    (void)result;
    (void)self;
    (void)other;
    (void)argc;
    Interaction_ShowVideo(args);
}

// ------------------------------------------------------------ resources from files

namespace {

// The resource first, then the file: each missing one is reported.
bool CanReplace(bool exists, const char* file) {
    if (!exists) {
        Error_Show_Action("Trying to replace non-existing resource.", false);
        return false;
    }
    if (file == nullptr || !FileExists(file)) {
        Error_Show_Action("File does not exist.", false);
        return false;
    }
    return true;
}

}  // namespace

ACTION(F_ActionReplaceSprite) {
    (void)result;
    (void)self;
    (void)other;
    (void)argc;
    const int32_t index = ZRGetInt32(args, 0);
    const char* file = ZRGetString(args, 1);
    const int32_t frames = ZRGetInt32(args, 2);
    if (!CanReplace(Sprite_Exists(index), file)) return;
    // The sprite keeps its own settings.
    const CSprite* s = Sprite_Data(index);
    Sprite_Replace(index, file, frames, s->m_precise, s->m_transparent, s->m_smooth, s->m_preload, s->m_xorigin,
                   s->m_yorigin);
}

ACTION(F_ActionReplaceSound) {
    (void)result;
    (void)self;
    (void)other;
    (void)argc;
    const int32_t index = ZRGetInt32(args, 0);
    const char* file = ZRGetString(args, 1);
    // Only the legacy sound system replaces sounds; with the audio engine in
    // use there is no legacy sound to replace.
    const CSound* sound = Audio_UsesNewAudio() ? nullptr : Sound_Data(index);
    if (!CanReplace(sound != nullptr, file)) return;
    Sound_Replace(index, file, sound->m_kind, sound->m_preload);
}

ACTION(F_ActionReplaceBackground) {
    (void)result;
    (void)self;
    (void)other;
    (void)argc;
    const int32_t index = ZRGetInt32(args, 0);
    const char* file = ZRGetString(args, 1);
    if (!CanReplace(Background_Exists(index), file)) return;
    const CBackground* b = Background_Data(index);
    Background_Replace(index, file, b->GetTransparent(), b->GetSmooth(), b->GetPreload());
}

// ------------------------------------------------------------ code

ACTION(F_ActionExecuteScript) {
    (void)argc;
    constexpr int kArguments = 5;
    RValue block[kArguments];
    for (int i = 0; i < kArguments; ++i) {
        RValue_SetUndefined(&block[i]);
        ValueCopy(&block[i], &args[i + 1]);
    }
    const int32_t index = ZRGetInt32(args, 0);
    if (Script_Exists(index)) {
        RValue local;
        RValue_SetUndefined(&local);
        const int32_t savedCount = g_ArgumentCount;
        g_ArgumentCount = kArguments;
        ScriptArguments arguments{kArguments, block};
        Script_Perform(index, self, other, kArguments, &local, &arguments);
        g_ArgumentCount = savedCount;
        if (g_CodeErrorFlag) Error_Show_Action(Error_GetLastText(), false);
        ValueAssign(&result, &local);
        if (RValue_NeedsFree(local)) RValue_Free(&local);
    }
    for (RValue& v : block)
        if (RValue_NeedsFree(v)) RValue_Free(&v);
}

ACTION(F_ActionInherited) { F_EventInherited(result, self, other, argc, args); }

// ------------------------------------------------------------ window

ACTION(F_ActionSetCursor) {
    (void)result;
    (void)self;
    (void)other;
    (void)argc;
    const int32_t sprite = ZRGetInt32(args, 0);
    const int32_t show = ZRGetInt32(args, 1);
    // The room drawing draws the cursor sprite at the mouse.
    if (GameScoreState* s = g_BuiltinVariableLinks.scoreState) s->cursorSprite = sprite;
    if (show > 0) {
        g_RunningGame.options.flags |= OPTION_SHOW_CURSOR;
        WindowSetCursor(0);
    } else {
        g_RunningGame.options.flags &= ~OPTION_SHOW_CURSOR;
        WindowSetCursor(-1);
    }
}

ACTION(F_ActionFullscreen) {
    (void)result;
    (void)self;
    (void)other;
    (void)argc;
    const int32_t mode = ZRGetInt32(args, 0);
    if (mode == 1) {
        WindowSetFullscreen(false);
    } else if (mode == 2) {
        WindowSetFullscreen(true);
    } else {
        WindowSetFullscreen(!WindowGetFullscreen());
    }
}

ACTION(F_ActionSnapshot) {
    (void)result;
    (void)self;
    (void)other;
    (void)argc;
    const char* name = ZRGetString(args, 0);
    if (name == nullptr || name[0] == '\0') {
        Error_Show_Action("Trying to save screen to empty image file name.", false);
        return;
    }
    // The back buffer at the window size the runner last asked for.
    SaveScreenRect(name, 0, 0, WindowGetRequestedWidth(), WindowGetRequestedHeight());
}
