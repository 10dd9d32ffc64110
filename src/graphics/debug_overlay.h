// The debug overlay drawn over each finished frame: the frame-rate line, the
// bar of timed sections of the frame and the panel with the version line and
// two switches, opened by tap patterns. Its small bitmap font (a fixed glyph
// table over embedded item 15) also serves the audio debug views and is the
// default font of text drawing.
#pragma once
#include <cstdint>

struct GLTexture;

// Overlay flags.
constexpr int32_t DEBUG_OVERLAY_PANEL = 0x1;
constexpr int32_t DEBUG_OVERLAY_FPS = 0x2;   // frame-rate line and timing bar
constexpr int32_t DEBUG_OVERLAY_MENU = 0x8;  // the panel's switches
constexpr int32_t DEBUG_OVERLAY_AUDIO = 0x10;
constexpr int32_t DEBUG_OVERLAY_STREAMED_AUDIO = 0x20;

void DebugOverlaySetFlags(int32_t flags);
int32_t DebugOverlayGetFlags();
// show_debug_overlay: sets or clears DEBUG_OVERLAY_FPS.
void DebugOverlayShow(bool on);

// What the overlay reaches in other subsystems; unset entries do nothing
// (the game is never paused, no audio views).
struct DebugOverlayLinks {
    bool (*debuggerPaused)();
    void (*audioDebugDraw)();
    void (*streamedAudioDebugDraw)();
};
extern DebugOverlayLinks g_DebugOverlayLinks;

// Device start-up: scale, open depth, the font texture made when missing.
void DebugOverlayInit();

// Timing sections of the frame (at most 1024; more are dropped).
constexpr int DEBUG_TIMING_MAX_SECTIONS = 1024;
struct DebugTimingSection {
    int64_t start;    // microseconds
    int64_t end;
    uint32_t colour;  // 0xAABBGGRR
    const char* name; // not owned
};
// Starts a frame's timing and opens "Total".
void DebugTimingReset();
void DebugTimingBegin(uint32_t colour, const char* name);
void DebugTimingEnd();
int DebugTimingCount();
const DebugTimingSection* DebugTimingSections();
int DebugTimingDepth();

// Frame end: closes the timing, runs the panel's taps and draws what the
// flags ask for.
void DebugOverlayDraw();

// Text in the debug font, in overlay coordinates (window pixels, y down).
// count < 0: the whole text. Returns the advance in pixels.
int DebugText(uint32_t colour, const char* text, int count, float x, float y, float xscale, float yscale);
int DebugTextAt(uint32_t colour, float x, float y, const char* format, ...) __attribute__((format(printf, 4, 5)));
int DebugTextCentred(uint32_t colour, float y, float width, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Outlined by four diagonal copies; returns the text width + 2.
int DebugTextPrintfOutlined(uint32_t outlineColour, uint32_t colour, float x, float y, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// The summed glyph widths of the first count characters (count < 0: all).
int DebugTextWidth(const char* text, int count);
// An untextured rectangle (triangle strip) in overlay coordinates.
void DebugDrawRect(uint32_t colour, float x, float y, float w, float h);
// Untextured rectangles in window pixels (x, y, width, height each) drawn
// over the frame in one colour, with the overlay's own 2D state.
void Overlay_DrawRects(uint32_t colour, const float* rects, int count);

// The debug font: glyphs for codes 32..136 in texels of a 256 x 128 texture.
struct DebugGlyph {
    uint8_t u, v, width, height;
};
const DebugGlyph* DebugFontGlyph(int code);  // null outside 32..136
GLTexture* DebugFontTexture();               // made on first use
int DebugFontLineHeight();

// The tap patterns (one word a tap: column in bits 0-7, row in bits 8-15,
// tolerance in cells in bits 16-23). Which 0: the 7 taps that open the
// panel; 1: the 8 taps that show the switches.
const uint32_t* DebugOverlayTapPattern(int which, int* length);

// Installs the overlay in the device seams (start-up, frame start, frame
// end and the clear's timing section).
void DebugOverlay_Install();
// Forgets the font texture record (its owner, the texture module, was reset).
void DebugOverlay_ResetForTests();
