#include "platform/event_pump.h"

#include <SDL.h>

#include "foundation/profile_sections.h"
#include "foundation/text_utf8.h"
#include "platform/gl_view.h"
#include "platform/gtk_panels.h"
#include "platform/key_translation.h"
#include "platform/process_signals.h"
#include "platform/shell_window.h"
#include "platform/touch_feed.h"
#include "platform/vblank.h"
#include "platform/view_input.h"

namespace {

bool s_quit = false;
// A fresh key press may type the text that follows it; a repeat types nothing.
bool s_textAllowed = false;

void WindowSize(int* w, int* h) {
    *w = *h = 0;
    SDL_Window* window = static_cast<SDL_Window*>(ShellGetWindow());
    if (window != nullptr) SDL_GetWindowSize(window, w, h);
}

void MousePosition(int x, int y) {
    int w = 0;
    int h = 0;
    WindowSize(&w, &h);
    View_UpdateMousePosInWindow(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                                static_cast<float>(h));
}

// A finger's place (0..1 across the window) in the picture's pixels.
void FingerPosition(float fx, float fy, float* x, float* y) {
    int w = 0;
    int h = 0;
    WindowSize(&w, &h);
    if (w <= 0 || h <= 0) {
        // No window to measure: the picture's own size stands for it.
        w = g_ShellWindow.drawableWidth;
        h = g_ShellWindow.drawableHeight;
    }
    View_WindowToPicture(fx * static_cast<float>(w), fy * static_cast<float>(h), static_cast<float>(w),
                         static_cast<float>(h), x, y);
}

int EngineButton(Uint8 button) {
    if (button == SDL_BUTTON_LEFT) return 1;
    if (button == SDL_BUTTON_RIGHT) return 2;
    return 0;
}

// Buttons that SDL still counts as down although the desktop has let them go:
// their release went to another window while this one was not active. Until
// SDL sees a release of such a button it drops the button's next press and
// reports it held in every move, so neither may be taken at its word.
Uint32 s_staleButtons = 0;

constexpr Uint32 kLiveButtons[] = {SDL_BUTTON_LMASK, SDL_BUTTON_RMASK};

void ReconcileWithDesktop() {
    Shell_ReconcileMouseButtons(SDL_GetMouseState(nullptr, nullptr), SDL_GetGlobalMouseState(nullptr, nullptr));
}

void MouseButtonDown(Uint8 button) {
    s_staleButtons &= ~SDL_BUTTON(button);
    View_MouseDown(EngineButton(button), (SDL_GetModState() & KMOD_CTRL) != 0);
}

void MouseButtonUp(Uint8 button) {
    const Uint32 mask = SDL_BUTTON(button);
    if ((s_staleButtons & mask) != 0) {
        // SDL dropped this click's press: the click is whole only with it.
        s_staleButtons &= ~mask;
        View_MouseDown(EngineButton(button), (SDL_GetModState() & KMOD_CTRL) != 0);
    }
    View_MouseUp(EngineButton(button));
}

}  // namespace

void Shell_OnKeyEvent(int scancode, uint32_t modifierFlags, bool down, bool repeat) {
    int code = Key_TranslateScancode(scancode);
    if (Key_IsModifier(scancode)) {
        View_ModifiersChanged(modifierFlags, code, down);
        return;
    }
    if (code < 0) {
        // No key state for it, but a key that types (the ISO key beside the
        // left shift, "<" on many European layouts) still types.
        if (down) s_textAllowed = !repeat && Key_ControlCharacter(scancode) < 0;
        return;
    }
    if (!down) {
        View_KeyUp(code);
        return;
    }
    bool fresh = View_KeyDown(code);
    s_textAllowed = false;
    if (!fresh) return;
    int c = Key_ControlCharacter(scancode);
    if (c >= 0) {
        View_TypeCharacter(static_cast<uint32_t>(c));
    } else {
        s_textAllowed = true;
    }
}

void Shell_OnTextInput(const char* utf8) {
    if (!s_textAllowed || utf8 == nullptr) return;
    s_textAllowed = false;
    const char* cursor = utf8;
    while (*cursor != '\0') View_TypeCharacter(Utf8Decode(&cursor));
}

namespace {

void WindowEvent(const SDL_WindowEvent& w) {
    switch (w.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            Shell_OnWindowResized(w.data1, w.data2);
            break;
        case SDL_WINDOWEVENT_ENTER:
            Shell_OnMouseEntered();
            break;
        case SDL_WINDOWEVENT_LEAVE:
            Shell_OnMouseExited();
            break;
        case SDL_WINDOWEVENT_MOVED:
#if SDL_VERSION_ATLEAST(2, 0, 18)
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
#endif
            // The window may now be on a screen of another refresh rate.
            VBlank_UpdateFromDisplay();
            break;
        case SDL_WINDOWEVENT_CLOSE:
            s_quit = true;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            ReconcileWithDesktop();
            Shell_OnFocusChanged(false);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            ReconcileWithDesktop();
            Shell_OnFocusChanged(true);
            break;
        default:
            break;
    }
}

}  // namespace

void Shell_HandleEvent(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            s_quit = true;
            break;
        case SDL_WINDOWEVENT:
            WindowEvent(e.window);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            Shell_OnKeyEvent(e.key.keysym.scancode, Key_ModifierFlags(e.key.keysym.mod), e.type == SDL_KEYDOWN,
                             e.key.repeat != 0);
            break;
        case SDL_TEXTINPUT:
            Shell_OnTextInput(e.text.text);
            break;
        case SDL_MOUSEMOTION: {
            MousePosition(e.motion.x, e.motion.y);
            const Uint32 held = e.motion.state & ~s_staleButtons;
            if (held & SDL_BUTTON_LMASK) View_MouseDragged(1);
            if (held & SDL_BUTTON_RMASK) View_MouseDragged(2);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
            MousePosition(e.button.x, e.button.y);
            MouseButtonDown(e.button.button);
            break;
        case SDL_MOUSEBUTTONUP:
            MousePosition(e.button.x, e.button.y);
            MouseButtonUp(e.button.button);
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            float x = 0.0f;
            float y = 0.0f;
            FingerPosition(e.tfinger.x, e.tfinger.y, &x, &y);
            Touch_Finger(e.tfinger.fingerId,
                         e.type == SDL_FINGERDOWN ? TouchPhase::Down
                         : e.type == SDL_FINGERUP ? TouchPhase::Up
                                                  : TouchPhase::Move,
                         x, y);
            break;
        }
        case SDL_MOUSEWHEEL: {
            float dy = static_cast<float>(e.wheel.y);
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dy = -dy;
            View_ScrollWheel(dy);
            break;
        }
        default:
            break;
    }
}

void Shell_ReconcileMouseButtons(uint32_t sdlButtons, uint32_t desktopButtons) {
    for (const Uint32 mask : kLiveButtons) {
        if ((sdlButtons & mask) == 0 || (desktopButtons & mask) != 0) continue;
        s_staleButtons |= mask;
        const int button = mask == SDL_BUTTON_LMASK ? 1 : 2;
        if (View_MouseButtonDown(button)) View_MouseUp(button);
    }
}

bool Shell_PumpEvents() {
    const ProfilerSectionScope section(kSectionProcessMessages);
    // A terminate request quits like closing the window, also before there is one.
    if (Process_TakeTerminateRequest()) s_quit = true;
    if (Shell_HasWindow()) {
        // Fingers arrive as finger events only, not also as a mouse.
        static const bool s_touchHint = SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
        (void)s_touchHint;
        SDL_Event e;
        while (SDL_PollEvent(&e) != 0) Shell_HandleEvent(e);
    }
    // The desktop's panels that stay open while the game runs.
    GtkPanels_Pump();
    return !s_quit;
}

bool Shell_QuitRequested() { return s_quit; }
void Shell_ClearQuitRequest() { s_quit = false; }
