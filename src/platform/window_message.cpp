/*
 * Puts up a box with a message and buttons over the game's window and waits for a click.
 * ShellShowMessage stores the texts in the shared s_box, enters message mode and loops: sleep,
 * pump events, run one Message_PerformStep. Each step lays the box out afresh from the drawable
 * size, draws it and compares the mouse state with that of the step before. A click stores its
 * slot and leaves message mode, and that ends the loop. The step also runs between the game's own
 * drawing, so it saves the matrices, viewport, colour and alpha and puts them back.
 */
#include "platform/window_message.h"

#include <cstring>

#include "foundation/console.h"
#include "foundation/mutex.h"
#include "graphics/frame.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/matrices.h"
#include "graphics/gl/vertex_batch.h"
#include "graphics/gl/window_frame.h"
#include "graphics/shapes.h"
#include "platform/engine_state.h"
#include "platform/event_pump.h"
#include "platform/input_state.h"
#include "platform/gl_view.h"
#include "platform/shell_window.h"
#include "platform/view_input.h"

WindowMessageDrawLinks g_WindowMessageDrawLinks{};

namespace {

constexpr uint32_t kGrey = 0x808080;
constexpr uint32_t kButtonUp = 0x404040;
constexpr uint32_t kButtonPressed = 0xC0C0C0;
constexpr uint32_t kButtonHover = 0xC0C0FF;  // red 255, green and blue 192
constexpr uint32_t kBlack = 0x000000;
constexpr size_t kMessageBytes = 250;
constexpr size_t kCaptionBytes = 100;

// The background and button sprite outlast a message, since EnterMode resets just the mode, the
// click and the mouse flags. Captions and mouse flags are indexed by slot 0 to 2, also when fewer
// buttons are shown.
struct WindowMessage {
    bool inMessageMode = false;
    int32_t messageMode = 0;
    int32_t background = -1;
    int32_t buttonSprite = -1;
    std::string message;
    std::string captions[3];
    // Holds the button state of the last pass whether or not the mouse was over the button;
    // Message_ClickedButton checks the position itself.
    bool mouseWasDownOver[3] = {false, false, false};
    int clicked = -1;
};
WindowMessage s_box;

// The outputs are zeroed first, so a caller may ignore the result: Message_LayoutButtons takes a
// size of 0 as "no sprite" and uses its own.
bool SpriteSize(int* w, int* h, int* frames) {
    *w = *h = *frames = 0;
    if (s_box.buttonSprite < 0 || g_WindowMessageDrawLinks.spriteInfo == nullptr) return false;
    return g_WindowMessageDrawLinks.spriteInfo(s_box.buttonSprite, w, h, frames);
}

void DrawText(const std::string& text, int separation, float left, float top, float width) {
    if (g_WindowMessageDrawLinks.drawText == nullptr) return;
    const int wrap = static_cast<int>(width);
    // Without a width link the text counts as 0 wide and so starts at the middle of the area
    // instead of being centred on it.
    const int textWidth =
        g_WindowMessageDrawLinks.textWidth != nullptr ? g_WindowMessageDrawLinks.textWidth(text.c_str(), separation, wrap) : 0;
    DrawSetColour(kBlack);
    g_WindowMessageDrawLinks.drawText(text.c_str(), separation, wrap,
                                      left + width / 2.0f - static_cast<float>(textWidth) / 2.0f, top);
}

void RenderBackground(const MessageRect& box) {
    DrawSetAlpha(1.0f);
    // The grey rectangle stands in for all three cases: no background set, no draw link, or a link
    // that reports it drew nothing.
    const bool drawn = s_box.background >= 0 && g_WindowMessageDrawLinks.drawBackground != nullptr &&
                       g_WindowMessageDrawLinks.drawBackground(s_box.background, box.x, box.y, box.width, box.height);
    if (!drawn) {
        DrawSetColour(kGrey);
        DrawRectangle(box.x, box.y, box.x + box.width, box.y + box.height, false);
    }
}

void RenderButton(int slot, const MessageRect& r, bool over, bool down) {
    int sw = 0, sh = 0, frames = 0;
    bool drawn = false;
    if (SpriteSize(&sw, &sh, &frames) && g_WindowMessageDrawLinks.drawSpriteFrame != nullptr) {
        // Frame 0 is idle, 1 is hover and 2 is pressed. A sprite with too few frames shows frame 0
        // instead, so a single-frame sprite looks the same in all states.
        int frame = !over ? 0 : (down ? 2 : 1);
        if (frame >= frames) frame = 0;
        DrawSetAlpha(1.0f);
        drawn = g_WindowMessageDrawLinks.drawSpriteFrame(s_box.buttonSprite, frame, r.x, r.y, r.width, r.height);
    }
    if (!drawn) {
        DrawSetColour(!over ? kButtonUp : (down ? kButtonPressed : kButtonHover));
        DrawRectangle(r.x, r.y, r.x + r.width, r.y + r.height, false);
        DrawSetColour(kBlack);
        DrawRectangle(r.x, r.y, r.x + r.width, r.y + r.height, true);
    }
    DrawText(Message_CutText(s_box.captions[slot].c_str(), kCaptionBytes), 10, r.x, r.y, r.width);
}

// Draws the box and its buttons; the slot clicked, or -1.
int RenderBox(int renderWidth, int renderHeight) {
    const MessageRect box = Message_WindowRect(renderWidth, renderHeight);
    RenderBackground(box);
    // For a 640 by 360 box at (320, 180) the text starts at (350, 230) and wraps at 580.
    const MessageRect text{box.x + 30.0f, box.y + 50.0f, box.width - 60.0f, box.height - 100.0f};
    DrawText(Message_CutText(s_box.message.c_str(), kMessageBytes), 20, text.x, text.y, text.width);
    int sw = 0, sh = 0, frames = 0;
    SpriteSize(&sw, &sh, &frames);
    MessageRect rects[3];
    int slots[3];
    const int count = Message_LayoutButtons(s_box.captions, box, sw, sh, rects, slots);
    const float mx = static_cast<float>(g_IOPending.rawMouseX);
    const float my = static_cast<float>(g_IOPending.rawMouseY);
    const bool down = (g_IOPending.mouseButtons & 3) != 0;
    for (int i = 0; i < count; ++i) {
        const MessageRect& r = rects[i];
        const bool over = r.x <= mx && mx < r.x + r.width && r.y <= my && my < r.y + r.height;
        RenderButton(slots[i], r, over, down);
    }
    // The click is judged with the same rectangles that were just drawn, so picture and hit areas
    // cannot differ within a pass.
    return Message_ClickedButton(rects, slots, count, mx, my, down);
}

void EnterMode(int32_t mode) {
    s_box.messageMode = mode;
    s_box.inMessageMode = true;
    s_box.clicked = -1;
    // A flag left from an earlier box would turn the first pass with the mouse up into a click.
    for (bool& b : s_box.mouseWasDownOver) b = false;
    g_EngineFlags.paused = true;
}

void ExitMode() {
    s_box.inMessageMode = false;
    g_EngineFlags.paused = false;
}

}  // namespace

// Half the area in each direction, centred: 1280 by 720 gives a 640 by 360 box at (320, 180).
MessageRect Message_WindowRect(int renderWidth, int renderHeight) {
    const float rw = static_cast<float>(renderWidth);
    const float rh = static_cast<float>(renderHeight);
    return MessageRect{rw / 4.0f, rh / 4.0f, rw / 2.0f, rh / 2.0f};
}

int Message_LayoutButtons(const std::string captions[3], const MessageRect& box, int spriteWidth, int spriteHeight,
                          MessageRect rects[3], int slots[3]) {
    int count = 0;
    for (int slot = 0; slot < 3; ++slot) {
        if (!captions[slot].empty()) slots[count++] = slot;
    }
    // With no caption at all n is still 1, which keeps the divisions below defined; the count
    // returned is 0.
    const int n = count > 0 ? count : 1;
    const int boxWidth = static_cast<int>(box.width);
    // In a box 640 wide without a sprite, one button gets spacing 160 and width 640 - 320 = 320.
    // Two get spacing 213 and width 213 - 53 = 160, three get spacing 160 and width 120.
    const int spacing = n == 1 ? boxWidth / 4 : boxWidth / (n + 1);
    // Two or three buttons would be left no width at all by the one-button
    // rule (the spacings fill the box): they take three quarters of the
    // distance between their centres.
    const int width = spriteWidth > 0 ? spriteWidth
                      : n == 1        ? (boxWidth - spacing * (n + 1)) / n
                                      : spacing - spacing / 4;
    const int height = spriteHeight > 0 ? spriteHeight : 20;
    // Rectangles are packed by position while slots[i] keeps the caption's slot. In a 640 wide box
    // two centres fall at 213 and 426, three at 160, 320 and 480; the bottom edge stays 20 above
    // the box's.
    for (int i = 0; i < count; ++i) {
        int centre = 0;
        if (n == 1) centre = boxWidth / 2;
        if (n == 2) centre = boxWidth / 3 * (i + 1);
        if (n == 3) centre = boxWidth / 4 * (i + 1);
        rects[i] = MessageRect{static_cast<float>(centre - width / 2) + box.x,
                               box.y + box.height - 20.0f - static_cast<float>(height), static_cast<float>(width),
                               static_cast<float>(height)};
    }
    return count;
}

int Message_ClickedButton(const MessageRect rects[3], const int slots[3], int count, float x, float y, bool down) {
    int clicked = -1;
    for (int i = 0; i < count; ++i) {
        const MessageRect& r = rects[i];
        const bool over = r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height;
        // A press released over the button, wherever the press began.
        if (!down && s_box.mouseWasDownOver[slots[i]] && over && clicked < 0) clicked = slots[i];
        // Stored after the test, as the test needs the value of the pass before.
        s_box.mouseWasDownOver[slots[i]] = down;
    }
    return clicked;
}

std::string Message_CutText(const char* text, size_t maxBytes) {
    if (text == nullptr) return std::string();
    // Looking one byte past the limit tells a text that just fits from a longer one without
    // measuring all of it.
    size_t n = strnlen(text, maxBytes + 1);
    if (n <= maxBytes) return std::string(text, n);
    // text[n] is the first byte dropped. If a two-byte character starts at 99 and the limit is
    // 100, text[100] is a continuation byte, so n steps back to 99 and the whole character goes.
    n = maxBytes;
    // Back to the first byte of the character the cut would split.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return std::string(text, n);
}

void ShellSetMessageBackground(int32_t background) { s_box.background = background >= 0 ? background : -1; }
void ShellSetMessageButtonSprite(int32_t sprite) { s_box.buttonSprite = sprite >= 0 ? sprite : -1; }
int32_t Message_Background() { return s_box.background; }
int32_t Message_ButtonSprite() { return s_box.buttonSprite; }
bool Message_InMessageMode() { return s_box.inMessageMode; }

void Message_PerformStep() {
    if (!s_box.inMessageMode || !Shell_HasWindow() || !Shell_MakeContextCurrent()) return;
    // Vertices the game has queued must go out under its own matrices and viewport, before these
    // are replaced.
    GR_FlushBatch();
    // The game's frame may be half drawn: what it set is put back after.
    float world[16], view[16], projection[16];
    GetMatrix(MATRIX_WORLD, world);
    GetMatrix(MATRIX_VIEW, view);
    GetMatrix(MATRIX_PROJECTION, projection);
    int vx, vy, vw, vh;
    GetViewPort(&vx, &vy, &vw, &vh);
    const uint32_t colour = DrawGetColour();
    const float alpha = DrawGetAlpha();

    Shell_UpdateDrawableSize();
    const int w = g_ShellWindow.gfxDrawableWidth;
    const int h = g_ShellWindow.gfxDrawableHeight;
    const ShellWindowValues& v = g_ShellWindow;
    const int below = GR_WindowFrameBegin(v.backingWidth, v.backingHeight, View_PrimaryRenderTarget(), true);
    GR_WindowFrameReady();
    SetViewPort(0, 0, w, h);
    // One unit is one drawable pixel here, matching the w and h that RenderBox lays the box out
    // in.
    SetViewMatrices(0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h), 0.0f);
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    SetMatrix(MATRIX_WORLD, identity);
    const int clicked = RenderBox(w, h);
    // The box's vertices have to be drawn while its matrices and the window frame are still in
    // force.
    GR_FlushBatch();
    GR_WindowFrameEnd(below, v.backingWidth, v.backingHeight, View_PrimaryRenderTarget(), true);
    Shell_SwapBuffers();

    SetMatrices(world, view, projection);
    SetViewPort(vx, vy, vw, vh);
    DrawSetColour(colour);
    DrawSetAlpha(alpha);
    // Handled after the state is restored, so the pass that sees the click still draws and shows a
    // complete box.
    if (clicked >= 0) {
        s_box.clicked = clicked;
        ExitMode();
        View_ClearKeys();
    }
}

int ShellShowMessage(const char* message, const char* caption1, const char* caption2, const char* caption3) {
    if (!g_EngineFlags.running) {
        DebugConsole->Output("Messages are disabled whilst game is quitting on Mac (%s)\n",
                             message != nullptr ? message : "");
        return 0;
    }
    if (!Shell_HasWindow()) return 0;
    s_box.message = message != nullptr ? message : "";
    s_box.captions[0] = caption1 != nullptr ? caption1 : "";
    s_box.captions[1] = caption2 != nullptr ? caption2 : "";
    s_box.captions[2] = caption3 != nullptr ? caption3 : "";
    // "OK" sits in slot 1, so clicking it returns 2.
    if (s_box.captions[0].empty() && s_box.captions[1].empty() && s_box.captions[2].empty()) s_box.captions[1] = "OK";
    EnterMode(0);
    while (s_box.inMessageMode) {
        Sleep_ms(50);
        // Clicks reach the box through the window's events; closing the
        // window ends the wait (its quit request stays for the shell).
        const bool open = Shell_PumpEvents();
        if (!open) {
            ExitMode();
            return 0;
        }
        Message_PerformStep();
    }
    // Slots count from 0 inside and from 1 for the caller, which leaves 0 free for "nothing
    // clicked".
    return s_box.clicked + 1;
}
