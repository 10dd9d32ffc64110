// The interaction group of built-ins: dialogs, messages, file panels, the
// splash settings and screens (builtins/interaction/), the highscore rows,
// and the keyboard and mouse built-ins (platform/input_builtins.h).
#pragma once
#include <cstdint>
#include <string>

struct RValue;

// Copies the game's display name as the caption of the asynchronous dialogs
// and registers the group in its fixed order.
void InitInteractionFunctions(bool newRuntime);
// The caption the asynchronous dialogs are titled with.
const char* Interaction_DialogCaption();
// The argument's printable form, each "#" a line break for older games: the
// text of messages and questions.
std::string Interaction_MessageText(const RValue* value);
// show_video (file, full screen, loop): the splash settings, the video (none
// plays on this platform) and the keyboard and mouse state cleared.
void Interaction_ShowVideo(RValue* args);

// The splash settings the splash_* built-ins store (nothing on this
// platform reads them).
struct SplashSettings {
    char* caption;
    bool fullscreen;
    int32_t width, height;
    bool adapt, border, top;
    int32_t colour;
    bool mainWindow;
    double scale;
    bool cursor, interrupt, stopKey, stopMouse;
};
extern SplashSettings g_SplashSettings;
// Back to the initial settings (640 x 480, scale -1, colour 0, full screen
// off, everything else on).
void Interaction_ResetSplashSettings();
