// The interaction group's dialogs: messages (the modal error window, the
// in-window message box, the asynchronous message, question, text and login
// dialogs), the file-name panels, the message box's skin, the splash
// settings and screens, and the older dialogs this platform answers with a
// line or a deprecation message. Every asynchronous dialog is titled with
// the caption copied from the game's display name at registration.
#include "builtins/interaction/interaction_functions.h"
#include "builtins/misc/highscore_builtins.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "value/abi/builtin_result.h"
#include "builtins/math/number_builtins.h"
#include "foundation/console.h"
#include "foundation/io/file_paths.h"
#include "foundation/memory_manager.h"
#include "foundation/text_helpers.h"
#include "net/debugger/debug_link.h"
#include "platform/dialog_queue.h"
#include "platform/file_panels.h"
#include "platform/input_builtins.h"
#include "platform/input_state.h"
#include "platform/message_box.h"
#include "platform/window_message.h"
#include "sprite/background.h"
#include "sprite/sprite.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"
#include "world/header_chunk.h"

// Live settings, written by the splash setters. The caption is either null or a block from
// MM_ALLOC that this struct owns, so it must be freed before it is replaced. The starting values
// equal kSplashDefaults, and the two lists must be changed together.
SplashSettings g_SplashSettings = {nullptr, false, 640, 480, true, true, true, 0, true, -1.0, true, true, true, true};

namespace {

// Used before registration has run, and afterwards when the game header has no display name.
constexpr const char* kDefaultCaption = "Made with Quenlow: Vorkel";

std::string s_caption = kDefaultCaption;

// The caption must stay null here: a reset copies the struct whole, and a shared pointer would
// then be freed through the live settings.
const SplashSettings kSplashDefaults = {nullptr, false, 640, 480, true, true, true, 0, true, -1.0, true, true, true, true};

// Turns a null string into an empty one, because the callers build a std::string from the result
// or pass it to strlen, and neither accepts null. The caller does not own the pointer and must not
// free it.
const char* Text(RValue* args, int i) {
    const char* t = ZRGetString(args, i);
    return t != nullptr ? t : "";
}

std::string MessageText(const RValue* value) { return Interaction_MessageText(value); }

// Tags need both the new runtime and a game header that leaves debugging on. Callers that also
// depend on a connected debugger test that separately.
bool DebugTags() { return g_NewRuntime && !g_GameHeader.debugOff; }

// The text is copied into a local string first, so it stays valid for as long as the window is
// open. The service thread is started and stopped only on the connected path, and the two calls
// must stay paired around the window. IO_Clear comes after the window call on both paths, so it
// also covers input that arrived meanwhile.
void F_ShowMessage(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const std::string text = MessageText(&args[0]);
    if (Debug_IsConnected()) {
        if (DebugTags()) Debug_AddTag(1, "Show modal dialog");
        // The debugger link stays answered while the box is open.
        Debug_StartServiceThread();
        ShowErrorWindow(text.c_str());
        Debug_StopServiceThread();
    } else {
        ShowErrorWindow(text.c_str());
    }
    IO_Clear();
}

void F_ShowMessageAsync(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // The temporary string from MessageText lives until the end of this full statement, so its
    // pointer is valid during the call but not after it. The number returned by the call becomes
    // the script's result.
    Result_SetNumber(result, InputQuery_ShowMessageAsync(s_caption.c_str(), MessageText(&args[0]).c_str()));
    IO_Clear();
}

void F_ShowQuestionAsync(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Result_SetNumber(result, InputQuery_ShowQuestionAsync(s_caption.c_str(), MessageText(&args[0]).c_str()));
    IO_Clear();
}

// Serves both get_string_async and get_integer_async, so the default value goes to the dialog as
// text in either case. The prompt is read as a string, while the default passes through
// MessageText and may therefore be a value of another type.
void F_GetStringAsync(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string prompt = Text(args, 0);
    Result_SetNumber(result,
                     InputQuery_GetStringAsync(s_caption.c_str(), prompt.c_str(), MessageText(&args[1]).c_str()));
}

void F_GetLoginAsync(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string user = Text(args, 0);
    const std::string password = Text(args, 1);
    // Unlike the other asynchronous dialogs here, this call is given no caption, only the two
    // starting texts.
    Result_SetNumber(result, InputQuery_GetLoginAsync(user.c_str(), password.c_str()));
}

// Tells the player through an asynchronous message, so the script carries on without an answer.
// The number of that message is dropped and the callers leave their result untouched. The fixed
// text and the longest pair of names stay far below the 256 bytes.
void Deprecated(const char* name, const char* replacement) {
    char text[256];
    snprintf(text, sizeof text, "'%s' has been deprecated on this platform.\nPlease use '%s' instead.", name,
             replacement);
    InputQuery_ShowMessageAsync(s_caption.c_str(), text);
    IO_Clear();
}

void F_ShowQuestion(RValue&, CInstance*, CInstance*, int, RValue*) { Deprecated("show_question", "show_question_async"); }
void F_GetString(RValue&, CInstance*, CInstance*, int, RValue*) { Deprecated("get_string", "get_string_async"); }
void F_GetInteger(RValue&, CInstance*, CInstance*, int, RValue*) { Deprecated("get_integer", "get_integer_async"); }

void F_ShowMessageExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string text = MessageText(&args[0]);
    // A button label that reads as null becomes an empty string, so the message box is handed
    // three valid pointers. Its return value is the script's result.
    const std::string b1 = Text(args, 1), b2 = Text(args, 2), b3 = Text(args, 3);
    Result_SetNumber(result, ShellShowMessage(text.c_str(), b1.c_str(), b2.c_str(), b3.c_str()));
    IO_Clear();
}

void F_ShowError(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const std::string text = Text(args, 0);
    // The second argument is the flag that the other callers here pass as false for a non-fatal
    // report. The debug tag below is added only if this call returns.
    Error_Show_Action(text.c_str(), ZRGetBool(args, 1));
    if (DebugTags()) Debug_AddTag(1, "Show error");
}

void F_ShowInfo(RValue&, CInstance*, CInstance*, int, RValue*) {
    DebugConsole->Output("show_info(str) not supported\n");
    IO_Clear();
}

void F_LoadInfo(RValue& result, CInstance*, CInstance*, int, RValue*) {
    DebugConsole->Output("load_info(str) not supported\n");
    Result_SetNumber(result, 0);
}

void F_MessageBackground(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t index = ZRGetInt32(args, 0);
    // An index without a background is replaced by -1, so a bad index clears the earlier choice.
    // F_MessageButton differs: there a bad index is ignored and the earlier sprite stays.
    ShellSetMessageBackground(Background_Exists(index) ? index : -1);
}

void F_MessageButton(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t index = ZRGetInt32(args, 0);
    if (Sprite_Exists(index)) ShellSetMessageButtonSprite(index);
}

// Builds a built-in that prints its line and leaves the result unset. The line goes through "%s",
// so a percent sign in it would be printed and not read as a format.
#define NOT_IMPLEMENTED_LINE(routine, line) \
    void routine(RValue&, CInstance*, CInstance*, int, RValue*) { DebugConsole->Output("%s", line); }
NOT_IMPLEMENTED_LINE(F_MessageTextFont, "message_text_font(name,size,color,style) not impleneted\n")
NOT_IMPLEMENTED_LINE(F_MessageButtonFont, "message_button_font(name,size,color,style) not impleneted\n")
NOT_IMPLEMENTED_LINE(F_MessageInputFont, "message_input_font(name,size,color,style) not impleneted\n")
NOT_IMPLEMENTED_LINE(F_MessageAlpha, "message_alpha(alpha) not impleneted\n")
NOT_IMPLEMENTED_LINE(F_MessageMouseColor, "message_mouse_color(col) not impleneted\n")
NOT_IMPLEMENTED_LINE(F_MessageInputColor, "message_input_color(col) not impleneted\n")
NOT_IMPLEMENTED_LINE(F_MessagePosition, "message_position(x,y) not impleneted\n")
NOT_IMPLEMENTED_LINE(F_MessageSize, "message_size(w,h)not impleneted\n")
NOT_IMPLEMENTED_LINE(F_MessageCaption, "message_caption(show,str) not impleneted\n")
#undef NOT_IMPLEMENTED_LINE

// A chosen path joins the list that lets reads (open) or writes (save) use
// it although it lies outside the bundle or the save area.
void FilePanel(RValue& result, RValue* args, int argc, bool save) {
    // Here argc is the fixed number given by the four wrappers, not the count from the script.
    // With 2, args[2] and args[3] are never read; with 4, they hold the directory and the title.
    const std::string filter = Text(args, 0);
    const std::string name = Text(args, 1);
    const std::string directory = argc > 2 ? Text(args, 2) : "";
    const std::string title = argc > 3 ? Text(args, 3) : "";
    // An omitted and an empty directory both reach the panel as null, and the title is treated the
    // same way. The pointers stay valid because the strings behind them live until the function
    // ends.
    const char* dir = argc > 2 && !directory.empty() ? directory.c_str() : nullptr;
    const char* caption = argc > 3 && !title.empty() ? title.c_str() : nullptr;
    char* path = save ? ShowSavePanel(filter.c_str(), name.c_str(), dir, caption)
                      : ShowOpenPanel(filter.c_str(), name.c_str(), dir, caption);
    if (path != nullptr) FileWhitelist_Add(save ? &g_SaveWhitelist : &g_BundleWhitelist, path, false);
    // A null path, meaning no file was chosen, gives the script an empty string. The path is
    // released only after the whitelist and the result have both read it.
    RValue_SetString(&result, path != nullptr ? path : "");
    MM_FREE(path);
    IO_Clear();
}

void F_GetOpenFilename(RValue& r, CInstance*, CInstance*, int, RValue* args) { FilePanel(r, args, 2, false); }
void F_GetOpenFilenameExt(RValue& r, CInstance*, CInstance*, int, RValue* args) { FilePanel(r, args, 4, false); }
void F_GetSaveFilename(RValue& r, CInstance*, CInstance*, int, RValue* args) { FilePanel(r, args, 2, true); }
void F_GetSaveFilenameExt(RValue& r, CInstance*, CInstance*, int, RValue* args) { FilePanel(r, args, 4, true); }

// Sets an empty string, so a script that expects text gets that type; ZeroNotImplemented does the
// same with 0 for built-ins that answer a number.
void TextNotImplemented(RValue& result, const char* line) {
    DebugConsole->Output("%s", line);
    RValue_SetString(&result, "");
    IO_Clear();
}
void ZeroNotImplemented(RValue& result, const char* line) {
    DebugConsole->Output("%s", line);
    Result_SetNumber(result, 0);
    IO_Clear();
}
void F_GetDirectory(RValue& r, CInstance*, CInstance*, int, RValue*) {
    TextNotImplemented(r, "get_directory(dname) not implemented.\n");
}
void F_GetDirectoryAlt(RValue& r, CInstance*, CInstance*, int, RValue*) {
    TextNotImplemented(r, "get_directory_alt(capt,root) not implemented.\n");
}
void F_ShowMenu(RValue& r, CInstance*, CInstance*, int, RValue*) {
    ZeroNotImplemented(r, "show_menu(str,default) not implemented.\n");
}
void F_ShowMenuPos(RValue& r, CInstance*, CInstance*, int, RValue*) {
    ZeroNotImplemented(r, "show_menu_pos(X,Y,str,default) not implemented.\n");
}
void F_GetColor(RValue& r, CInstance*, CInstance*, int, RValue*) {
    ZeroNotImplemented(r, "get_color(def) is not implemented\n");
}

// Splash settings: stored, read by nothing on this platform.
void F_SplashSetCaption(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // The old block is freed and the pointer cleared before a new one is allocated. The length
    // includes the terminator, so "Hi" takes 3 bytes and memcpy brings the zero along.
    MM_FREE(g_SplashSettings.caption);
    g_SplashSettings.caption = nullptr;
    const char* text = Text(args, 0);
    const size_t n = strlen(text) + 1;
    g_SplashSettings.caption = static_cast<char*>(MM_ALLOC(n));
    memcpy(g_SplashSettings.caption, text, n);
}

// Each use makes one setter that reads its first argument as a bool into the named field.
#define SPLASH_FLAG(routine, field) \
    void routine(RValue&, CInstance*, CInstance*, int, RValue* args) { g_SplashSettings.field = ZRGetBool(args, 0); }
SPLASH_FLAG(F_SplashSetFullscreen, fullscreen)
SPLASH_FLAG(F_SplashSetBorder, border)
SPLASH_FLAG(F_SplashSetAdapt, adapt)
SPLASH_FLAG(F_SplashSetTop, top)
SPLASH_FLAG(F_SplashSetMain, mainWindow)
SPLASH_FLAG(F_SplashSetCursor, cursor)
SPLASH_FLAG(F_SplashSetInterrupt, interrupt)
SPLASH_FLAG(F_SplashSetStopKey, stopKey)
SPLASH_FLAG(F_SplashSetStopMouse, stopMouse)
#undef SPLASH_FLAG

void F_SplashSetSize(RValue&, CInstance*, CInstance*, int, RValue* args) {
    g_SplashSettings.width = ZRGetInt32(args, 0);
    g_SplashSettings.height = ZRGetInt32(args, 1);
}
void F_SplashSetColor(RValue&, CInstance*, CInstance*, int, RValue* args) {
    g_SplashSettings.colour = ZRGetInt32(args, 0);
}
void F_SplashSetScale(RValue&, CInstance*, CInstance*, int, RValue* args) {
    g_SplashSettings.scale = ZRGetReal(args, 0);
}

// The screens show nothing on this platform and answer success.
bool SplashShowVideo(const char*, bool) { return true; }
bool SplashShowImage(const char*, int32_t) { return true; }
bool SplashShowText(const char*, int32_t) { return true; }

// Kind selects the screen and also indexes kMessages, so the order video, image, text must match
// in both. The file name is at args[first] and its option directly after it, read as a bool for
// video and as an integer for the other two.
void ShowScreen(int kind, RValue* args, int first) {
    const std::string file = Text(args, first);
    bool shown = true;
    if (kind == 0) shown = SplashShowVideo(file.c_str(), ZRGetBool(args, first + 1));
    if (kind == 1) shown = SplashShowImage(file.c_str(), ZRGetInt32(args, first + 1));
    if (kind == 2) shown = SplashShowText(file.c_str(), ZRGetInt32(args, first + 1));
    if (!shown) {
        static const char* const kMessages[] = {"Video file not found (or name too long).", "Image file not found.",
                                                "Text file not found."};
        // A failed screen is reported as non-fatal, so IO_Clear still follows.
        Error_Show_Action(kMessages[kind], false);
    }
    IO_Clear();
}

// Keeps the two fields opposite: a true second argument sets fullscreen and clears mainWindow, a
// false one does the reverse. The separate splash setters can still change either field alone.
void SetFull(RValue* args) {
    const bool full = ZRGetBool(args, 1);
    g_SplashSettings.fullscreen = full;
    g_SplashSettings.mainWindow = !full;
}

void F_SplashShowVideo(RValue&, CInstance*, CInstance*, int, RValue* args) { ShowScreen(0, args, 0); }
void F_SplashShowImage(RValue&, CInstance*, CInstance*, int, RValue* args) { ShowScreen(1, args, 0); }
void F_SplashShowText(RValue&, CInstance*, CInstance*, int, RValue* args) { ShowScreen(2, args, 0); }

// show_video(file, full, loop), show_image(file, full, delay),
// show_text(file, full, colour, delay): the settings first.
void ShowWithSettings(int kind, RValue* args, int delayArg) {
    SetFull(args);
    // ShowScreen expects the option right after the file, but here the full flag stands between
    // them. For show_video(file, full, loop), delayArg is 2 and the pair becomes {file, loop}.
    RValue shifted[2];
    shifted[0] = args[0];
    shifted[1] = args[delayArg];
    ShowScreen(kind, shifted, 0);
}
void F_ShowVideo(RValue&, CInstance*, CInstance*, int, RValue* args) { ShowWithSettings(0, args, 2); }
void F_ShowImage(RValue&, CInstance*, CInstance*, int, RValue* args) { ShowWithSettings(1, args, 2); }
// Has its own body because the colour at index 2 must be stored before the screen is shown. The
// delay then sits at index 3, and {file, delay} is passed on.
void F_ShowText(RValue&, CInstance*, CInstance*, int, RValue* args) {
    SetFull(args);
    g_SplashSettings.colour = ZRGetInt32(args, 2);
    RValue shifted[2];
    shifted[0] = args[0];
    shifted[1] = args[3];
    ShowScreen(2, shifted, 0);
}

// The third column is the argument count, and it must cover the highest index the routine reads:
// show_text has 4 because F_ShowText reads args[3].
const BuiltinEntry kSplashFunctions[] = {
    {"splash_show_video", F_SplashShowVideo, 2, 0},
    {"splash_show_image", F_SplashShowImage, 2, 0},
    {"splash_show_text", F_SplashShowText, 2, 0},
    {"splash_set_caption", F_SplashSetCaption, 1, 0},
    {"splash_set_fullscreen", F_SplashSetFullscreen, 1, 0},
    {"splash_set_border", F_SplashSetBorder, 1, 0},
    {"splash_set_size", F_SplashSetSize, 2, 0},
    {"splash_set_adapt", F_SplashSetAdapt, 1, 0},
    {"splash_set_top", F_SplashSetTop, 1, 0},
    {"splash_set_color", F_SplashSetColor, 1, 0},
    {"splash_set_main", F_SplashSetMain, 1, 0},
    {"splash_set_scale", F_SplashSetScale, 1, 0},
    {"splash_set_cursor", F_SplashSetCursor, 1, 0},
    {"splash_set_interrupt", F_SplashSetInterrupt, 1, 0},
    {"splash_set_stop_key", F_SplashSetStopKey, 1, 0},
    {"splash_set_stop_mouse", F_SplashSetStopMouse, 1, 0},
    {"show_image", F_ShowImage, 3, 0},
    {"show_video", F_ShowVideo, 3, 0},
    {"show_text", F_ShowText, 4, 0},
};

// The highscore rows follow these (registered with the highscore table).
const BuiltinEntry kMessageFunctions[] = {
    {"show_message", F_ShowMessage, 1, 0},
    {"show_message_async", F_ShowMessageAsync, 1, 0},
    {"show_question", F_ShowQuestion, 1, 0},
    {"show_question_async", F_ShowQuestionAsync, 1, 0},
    {"show_error", F_ShowError, 2, 0},
    {"show_info", F_ShowInfo, 0, 0},
    {"load_info", F_LoadInfo, 1, 0},
    {"get_string", F_GetString, 2, 0},
    {"get_integer", F_GetInteger, 2, 0},
    {"get_string_async", F_GetStringAsync, 2, 0},
    {"get_integer_async", F_GetStringAsync, 2, 0},
    {"get_login_async", F_GetLoginAsync, 2, 0},
};

// Rows whose routines only print a line keep their full argument counts, so scripts still call
// them with the usual arguments.
const BuiltinEntry kMessageBoxFunctions[] = {
    {"show_message_ext", F_ShowMessageExt, 4, 0},
    {"message_background", F_MessageBackground, 1, 0},
    {"message_button", F_MessageButton, 1, 0},
    {"message_alpha", F_MessageAlpha, 1, 0},
    {"message_text_font", F_MessageTextFont, 4, 0},
    {"message_button_font", F_MessageButtonFont, 4, 0},
    {"message_input_font", F_MessageInputFont, 4, 0},
    {"message_mouse_color", F_MessageMouseColor, 1, 0},
    {"message_input_color", F_MessageInputColor, 1, 0},
    {"message_caption", F_MessageCaption, 2, 0},
    {"message_position", F_MessagePosition, 2, 0},
    {"message_size", F_MessageSize, 2, 0},
};

// The counts 2 and 4 of the file-name rows match the numbers their wrappers give to FilePanel.
// Changing one without the other would drop arguments or read past them.
const BuiltinEntry kDialogFunctions[] = {
    {"show_menu", F_ShowMenu, 2, 0},
    {"show_menu_pos", F_ShowMenuPos, 4, 0},
    {"get_color", F_GetColor, 1, 0},
    {"get_open_filename", F_GetOpenFilename, 2, 0},
    {"get_open_filename_ext", F_GetOpenFilenameExt, 4, 0},
    {"get_save_filename", F_GetSaveFilename, 2, 0},
    {"get_save_filename_ext", F_GetSaveFilenameExt, 4, 0},
    {"get_directory", F_GetDirectory, 1, 0},
    {"get_directory_alt", F_GetDirectoryAlt, 2, 0},
};

}  // namespace

void Interaction_ResetSplashSettings() {
    // Must come before the assignment, which overwrites the only pointer to the caption block.
    MM_FREE(g_SplashSettings.caption);
    g_SplashSettings = kSplashDefaults;
}

// The pointer belongs to s_caption and holds only until registration assigns that string again, so
// callers should not keep it.
const char* Interaction_DialogCaption() { return s_caption.c_str(); }

// ValueToText hands over a buffer that must be freed here, so the text is copied into a
// std::string first. A null buffer gives an empty string. Under the old runtime,
// HashToNewlineInPlace edits the buffer before the copy; under the new one the text is left as it
// is.
std::string Interaction_MessageText(const RValue* value) {
    char* text = ValueToText(value);
    if (text == nullptr) return std::string();
    if (!g_NewRuntime) HashToNewlineInPlace(text);
    std::string out = text;
    MM_FREE(text);
    return out;
}

// The first argument doubles as the result reference, which works only because F_ShowVideo never
// writes its result. The caller must supply three values: file, full and loop.
void Interaction_ShowVideo(RValue* args) { F_ShowVideo(*args, nullptr, nullptr, 3, args); }

void InitInteractionFunctions(bool newRuntime) {
    // The display name is copied at this moment, so the game header must be loaded first and a
    // later change to it is not picked up. The newRuntime parameter is only passed on to the input
    // functions; the dialog code reads g_NewRuntime when it runs.
    s_caption = g_GameHeader.displayName != nullptr ? g_GameHeader.displayName : kDefaultCaption;
    Function_AddTable(kSplashFunctions);
    Function_AddTable(kMessageFunctions);
    InitHighscoreFunctions();
    Function_AddTable(kMessageBoxFunctions);
    Function_AddTable(kDialogFunctions);
    InitInputFunctions(newRuntime);
}
