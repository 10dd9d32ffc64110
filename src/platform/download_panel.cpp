/*
 * Draws a download panel with a label, a wrapped message, a progress bar and two buttons, and
 * turns left mouse clicks into actions. The setters only store values in s_panel;
 * DownloadPanel_Step does the work of a frame: it lays out the panel, consumes the pending clicks,
 * logs a message that has been displayed and draws. Hit testing and drawing use the same layout
 * function, so buttons react where they appear. Step does nothing until DownloadPanel_Show has
 * been called and a window exists.
 */
#include "platform/download_panel.h"

#include <algorithm>
#include <cstring>

#include "foundation/console.h"
#include "foundation/debug_font_image.h"
#include "foundation/embedded_resources.h"
#include "graphics/gl/panel_draw.h"
#include "platform/gl_view.h"
#include "platform/input_state.h"
#include "platform/shell_window.h"

namespace {

constexpr int kFontItem = 15;
constexpr int kFontWidth = 256;
constexpr int kFontHeight = 128;
// Bytes before the pixels in the font resource.
constexpr int kRawHeader = 16;
constexpr int kLineHeight = 16;
// A space has a fixed advance and draws no quad; other characters advance by their glyph's width.
constexpr int kSpaceAdvance = 7;

constexpr uint32_t kBackground = 0xE6E6E6;
constexpr uint32_t kText = 0x000000;
constexpr uint32_t kFrame = 0x8C8C8C;
constexpr uint32_t kBarEmpty = 0xFFFFFF;
constexpr uint32_t kBarFilled = 0x3A7BD5;
constexpr uint32_t kButton = 0xFAFAFA;
constexpr uint32_t kButtonHover = 0xDCE8FA;
constexpr uint32_t kButtonDown = 0xB4CCF0;

struct Panel {
    bool shown = false;
    std::string label, message;
    double progress = 0.0;
    uint32_t fontTexture = 0;
    // The button a press began over: 0 none, 1 exit, 2 settings.
    int pressedOver = 0;
    // The message drawn in the last pass, and whether it has been logged as
    // on the screen.
    std::string drawnMessage;
    // Starts true so that the initial empty message, which equals drawnMessage, is not logged.
    bool drawnLogged = true;
};
Panel s_panel;

// The glyph drawn for a byte of UTF-8 text, or -1 for none (a continuation
// byte). Characters the font lacks show as '?'.
int GlyphCode(unsigned char c) {
    // A character of several bytes shows as one '?': for the bytes C3 A9 the first gives '?' and
    // the second gives -1.
    if (c >= 0x80) return (c & 0xC0) == 0x80 ? -1 : '?';
    if (c < kDebugFontFirstCode || c > 126) return '?';
    return c;
}

// Four bytes per glyph: x and y in the font image, then width and height. The code must come from
// GlyphCode, which keeps it within the table.
const uint8_t* Glyph(int code) { return kDebugFontGlyphs + (code - kDebugFontFirstCode) * 4; }

int Advance(int code) { return code == ' ' ? kSpaceAdvance : Glyph(code)[2]; }

bool EnsureFont() {
    if (s_panel.fontTexture != 0) return true;
    // The resource table is set up on demand, in case the panel is drawn before anything else has
    // done so.
    if (EmbeddedResources_GetData(kFontItem) == nullptr) EmbeddedResources_Init(EmbeddedResources_ProgramTable());
    const auto* raw = static_cast<const uint8_t*>(EmbeddedResources_GetData(kFontItem));
    const int32_t size = EmbeddedResources_GetSize(kFontItem);
    // The size must cover the header and all pixels, 16 + 256 * 128 * 4 = 131088 bytes, before
    // they are read. On failure no texture is kept, and the next draw tries again.
    if (raw == nullptr || size < kRawHeader + kFontWidth * kFontHeight * 4 || memcmp(raw, "RAW ", 4) != 0) return false;
    s_panel.fontTexture = GR_Panel_CreateTexture(raw + kRawHeader, kFontWidth, kFontHeight);
    return s_panel.fontTexture != 0;
}

// Collects one quad per visible glyph and draws them in a single call. Positions come from the
// same GlyphCode and Advance that DownloadPanel_TextWidth uses, so measured and drawn widths
// agree.
void DrawText(const std::string& text, float x, float y, uint32_t colour) {
    std::vector<PanelQuad> quads;
    quads.reserve(text.size());
    for (unsigned char c : text) {
        const int code = GlyphCode(c);
        if (code < 0) continue;
        if (code != ' ') {
            const uint8_t* g = Glyph(code);
            quads.push_back(PanelQuad{x, y, static_cast<float>(g[2]), static_cast<float>(g[3]), static_cast<float>(g[0]),
                                      static_cast<float>(g[1]), static_cast<float>(g[2]), static_cast<float>(g[3])});
        }
        x += static_cast<float>(Advance(code));
    }
    GR_Panel_Quads(s_panel.fontTexture, kFontWidth, kFontHeight, quads.data(), static_cast<int>(quads.size()), colour);
}

void DrawCentred(const std::string& text, const DownloadPanelRect& r, float y, uint32_t colour) {
    const float width = static_cast<float>(DownloadPanel_TextWidth(text));
    // Cut to a whole pixel so that glyphs line up with the pixel grid: a text 33 wide in a box at
    // 20 and 100 wide starts at 53, not 53.5. A text wider than the box starts to its left.
    DrawText(text, static_cast<float>(static_cast<int>(r.x + (r.width - width) / 2.0f)), y, colour);
}

void DrawButton(const DownloadPanelRect& r, const char* caption, bool over, bool down) {
    // The pressed colour needs the pointer over the button; holding the mouse down elsewhere
    // changes nothing.
    GR_Panel_Rect(r.x, r.y, r.width, r.height, !over ? kButton : (down ? kButtonDown : kButtonHover), false);
    GR_Panel_Rect(r.x, r.y, r.width, r.height, kFrame, true);
    DrawCentred(caption, r, r.y + (r.height - static_cast<float>(kLineHeight)) / 2.0f + 1.0f, kText);
}

}  // namespace

// Expects to run inside a render pass, as DownloadPanel_Step arranges.
void DownloadPanel_Draw(int width, int height, float mx, float my, bool down) {
    const DownloadPanelLayout l = DownloadPanel_Layout(width, height);
    GR_Panel_Begin(width, height, kBackground);
    if (EnsureFont()) {
        DrawCentred(s_panel.label, l.label, l.label.y, kText);
        const auto lines =
            DownloadPanel_WrapText(s_panel.message, static_cast<int>(l.message.width), kDownloadPanelMessageLines);
        float y = l.message.y;
        for (const std::string& line : lines) {
            DrawCentred(line, l.message, y, kText);
            y += static_cast<float>(kLineHeight);
        }
    }
    const DownloadPanelRect& bar = l.bar;
    GR_Panel_Rect(bar.x, bar.y, bar.width, bar.height, kBarEmpty, false);
    // Cut to whole pixels; nothing is filled until the progress covers at least one.
    const float filled = static_cast<float>(static_cast<int>(bar.width * static_cast<float>(s_panel.progress)));
    if (filled > 0.0f) GR_Panel_Rect(bar.x, bar.y, filled, bar.height, kBarFilled, false);
    // The frame is drawn after the fill so that the fill does not cover it.
    GR_Panel_Rect(bar.x, bar.y, bar.width, bar.height, kFrame, true);
    DrawButton(l.exitButton, kDownloadPanelExit, l.exitButton.Contains(mx, my), down);
    DrawButton(l.settingsButton, kDownloadPanelSettings, l.settingsButton.Contains(mx, my), down);
    GR_Panel_End();
}

namespace {

// The button under the point: 0 none, 1 exit, 2 settings.
int ButtonAt(const DownloadPanelLayout& l, float x, float y) {
    if (l.exitButton.Contains(x, y)) return 1;
    if (l.settingsButton.Contains(x, y)) return 2;
    return 0;
}

}  // namespace

// For an 800 by 600 window the box is 560 by 210 at (120, 195), with the buttons at x 140 and 530,
// each 150 wide.
DownloadPanelLayout DownloadPanel_Layout(int width, int height) {
    DownloadPanelLayout l{};
    // Kept between 200 and 560, so a window narrower than 200 cuts off the sides.
    const float w = static_cast<float>(std::min(std::max(width - 40, 200), 560));
    const float h = 210.0f;
    const float x = static_cast<float>(static_cast<int>((static_cast<float>(width) - w) / 2.0f));
    // Never negative: in a low window the bottom is cut off, not the label.
    const float y = static_cast<float>(std::max(0, static_cast<int>((static_cast<float>(height) - h) / 2.0f)));
    l.box = {x, y, w, h};
    l.label = {x + 20.0f, y + 20.0f, w - 40.0f, static_cast<float>(kLineHeight)};
    l.message = {x + 20.0f, y + 50.0f, w - 40.0f, static_cast<float>(kLineHeight * kDownloadPanelMessageLines)};
    l.bar = {x + 20.0f, y + 110.0f, w - 40.0f, 14.0f};
    // At the smallest box width, 200, each button is 70 wide and 20 remain between them.
    const float buttonWidth = std::min(150.0f, (w - 60.0f) / 2.0f);
    l.exitButton = {x + 20.0f, y + 150.0f, buttonWidth, 30.0f};
    l.settingsButton = {x + w - 20.0f - buttonWidth, y + 150.0f, buttonWidth, 30.0f};
    return l;
}

int DownloadPanel_TextWidth(const std::string& text) {
    int width = 0;
    for (unsigned char c : text) {
        const int code = GlyphCode(c);
        if (code >= 0) width += Advance(code);
    }
    return width;
}

// Breaks at spaces where it can. If letters were 8 wide and the limit 40, "ab cd ef" would give
// "ab cd" (16 + 7 + 16 = 39) and then "ef", since all three words need 62. Every pass takes at
// least one character, so the loop ends even when the width is too small for any.
std::vector<std::string> DownloadPanel_WrapText(const std::string& text, int width, int maxLines) {
    std::vector<std::string> lines;
    if (maxLines <= 0) return lines;
    size_t at = 0;
    while (at < text.size() && static_cast<int>(lines.size()) < maxLines) {
        while (at < text.size() && text[at] == ' ') ++at;
        if (at >= text.size()) break;
        // The longest run of whole words that fits; else as many characters
        // as fit (at least one, never splitting a character).
        size_t end = at, fit = at;
        while (end < text.size()) {
            // Searching from end + 1 steps over the space where the previous word stopped.
            size_t next = text.find(' ', end + 1);
            if (next == std::string::npos) next = text.size();
            if (DownloadPanel_TextWidth(text.substr(at, next - at)) > width) break;
            fit = next;
            end = next;
        }
        // Not even the first word fits, so it is split between characters.
        if (fit == at) {
            fit = at + 1;
            while (fit < text.size() && (static_cast<unsigned char>(text[fit]) & 0xC0) == 0x80) ++fit;
            while (fit < text.size()) {
                size_t next = fit + 1;
                while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
                if (DownloadPanel_TextWidth(text.substr(at, next - at)) > width) break;
                fit = next;
            }
        }
        lines.push_back(text.substr(at, fit - at));
        at = fit;
    }
    while (at < text.size() && text[at] == ' ') ++at;
    // Reached with text left over only when maxLines stopped the loop; trailing spaces do not
    // count as more text.
    if (at < text.size() && !lines.empty()) {
        // More than fits: the last line ends with "..." within the width.
        std::string& last = lines.back();
        // Stops at an empty line, so in a very narrow box the "..." alone may be wider than the
        // limit.
        while (!last.empty() && DownloadPanel_TextWidth(last + "...") > width) {
            // One whole character: its continuation bytes, then its first.
            unsigned char c;
            do {
                c = static_cast<unsigned char>(last.back());
                last.pop_back();
            } while (!last.empty() && (c & 0xC0) == 0x80);
        }
        last += "...";
    }
    return lines;
}

void DownloadPanel_Show() {
    // Showing a panel that is already up keeps a press in progress.
    if (!s_panel.shown) {
        s_panel.shown = true;
        s_panel.pressedOver = 0;
        // Clicks made before the panel was up are not its.
        g_IOPending.mouseButtonsPressed &= ~1;
        g_IOPending.mouseButtonsReleased &= ~1;
    }
    // The panel is drawn in the program's window: made now when there is none.
    if (!Shell_HasWindow()) Shell_CreateMainWindow(nullptr, 0, 0);
}

void DownloadPanel_Hide() {
    // Deleting the texture needs the GL context. The handle is cleared either way, so EnsureFont
    // makes a new texture when the panel is next drawn; label, message and progress are kept.
    if (s_panel.fontTexture != 0 && Shell_MakeContextCurrent()) GR_Panel_DeleteTexture(s_panel.fontTexture);
    s_panel.fontTexture = 0;
    s_panel.shown = false;
    s_panel.pressedOver = 0;
}

bool DownloadPanel_IsShown() { return s_panel.shown; }
void DownloadPanel_SetLabel(const std::string& label) { s_panel.label = label; }

void DownloadPanel_SetMessage(const std::string& message) {
    if (message == s_panel.message) return;
    s_panel.message = message;
}

void DownloadPanel_SetProgress(double fraction) {
    // The tests are ordered so that NaN fails the first one and becomes 0.
    s_panel.progress = fraction > 0.0 ? (fraction < 1.0 ? fraction : 1.0) : 0.0;
}

const std::string& DownloadPanel_Label() { return s_panel.label; }
const std::string& DownloadPanel_Message() { return s_panel.message; }
double DownloadPanel_Progress() { return s_panel.progress; }

// A click counts only when press and release are over the same button; pressing Exit and letting
// go elsewhere does nothing. The press is handled first, so both may arrive in one call.
DownloadPanelAction DownloadPanel_Click(const DownloadPanelLayout& layout, float x, float y, bool pressed,
                                        bool released) {
    const int over = ButtonAt(layout, x, y);
    if (pressed) s_panel.pressedOver = over;
    if (!released) return DownloadPanelAction::None;
    const int began = s_panel.pressedOver;
    s_panel.pressedOver = 0;
    if (began == 0 || began != over) return DownloadPanelAction::None;
    return began == 1 ? DownloadPanelAction::Exit : DownloadPanelAction::ChangeSettings;
}

DownloadPanelAction DownloadPanel_Step() {
    if (!s_panel.shown || !Shell_HasWindow()) return DownloadPanelAction::None;
    Shell_UpdateDrawableSize();
    const int width = g_ShellWindow.gfxDrawableWidth;
    const int height = g_ShellWindow.gfxDrawableHeight;
    const DownloadPanelLayout layout = DownloadPanel_Layout(width, height);
    const float mx = static_cast<float>(g_IOPending.rawMouseX);
    const float my = static_cast<float>(g_IOPending.rawMouseY);
    const bool pressed = (g_IOPending.mouseButtonsPressed & 1) != 0;
    const bool released = (g_IOPending.mouseButtonsReleased & 1) != 0;
    // Cleared once read, so the next step does not take the same click again. Other buttons' bits
    // are kept.
    g_IOPending.mouseButtonsPressed &= ~1;
    g_IOPending.mouseButtonsReleased &= ~1;
    const DownloadPanelAction action = DownloadPanel_Click(layout, mx, my, pressed, released);

    // A message is logged once it has been on the screen for a whole frame:
    // the pass after the one that first drew it.
    if (!s_panel.drawnLogged && s_panel.drawnMessage == s_panel.message) {
        DebugConsole->Output("Download panel: %s\n", s_panel.message.c_str());
        s_panel.drawnLogged = true;
    }
    if (s_panel.drawnMessage != s_panel.message) {
        s_panel.drawnMessage = s_panel.message;
        s_panel.drawnLogged = false;
    }
    View_BeginRender(false);
    // Uses the held state of the button, not the press and release bits cleared above, so the
    // pressed look lasts while the button is down.
    DownloadPanel_Draw(width, height, mx, my, (g_IOPending.mouseButtons & 1) != 0);
    View_EndRender(true);
    return action;
}

void DownloadPanel_Reset() {
    // Comes first because the fresh Panel would lose the texture handle before it could be
    // deleted.
    DownloadPanel_Hide();
    s_panel = Panel{};
}
