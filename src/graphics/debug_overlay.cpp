/*
 * Records timed sections of a frame and draws them as a bar with a frame rate line, along with a
 * panel opened by a sequence of taps. Through the installed seams, a frame start resets the
 * section table, begin and end calls fill it, and the final draw closes what is open, handles the
 * pointer and paints whatever the flags ask for. Drawing happens between Begin2D and End2D, which
 * borrow the graphics state and hand it back. Text and rectangles go into the shared vertex batch,
 * and both tap patterns share a single step counter.
 */
#include "graphics/debug_overlay.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/embedded_resources.h"
#include "foundation/timing.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/frame.h"
#include "graphics/gl/matrices.h"
#include "graphics/gl/texture_module.h"
#include "graphics/gl/vertex_batch.h"
#include "graphics/window_module.h"
#include "platform/input_state.h"
#include "world/header_chunk.h"
#include "world/object/object.h"
#include "runner/options.h"

// Starts out with no links; each one is tested for null before it is called, so the overlay also
// works with none of them set.
DebugOverlayLinks g_DebugOverlayLinks = {};

namespace {

constexpr int kFontItem = 15;  // the embedded resource of the font picture
// The size of the font picture in texels, by which DebugText divides glyph positions to get
// texture coordinates.
constexpr float kFontWidth = 256.0f, kFontHeight = 128.0f;
constexpr int kFirstGlyph = 32, kLastGlyph = 136;
constexpr uint32_t kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u;
constexpr uint32_t kTotalColour = 0xFF000080u;
constexpr uint32_t kClearColour = 0xFF0080FFu;   // the device clear's section
constexpr uint32_t kPanelColour = 0xC0000000u;
constexpr int kTextChunk = 1024;                 // characters per batch allocation

// u, v, width, height in texels, codes 32..136.
const DebugGlyph kGlyphs[kLastGlyph - kFirstGlyph + 1] = {
    {255, 2, 7, 13}, {7, 2, 7, 13}, {16, 2, 7, 13}, {24, 2, 12, 13}, {37, 2, 10, 13}, {48, 2, 15, 13},  // 32
    {64, 2, 11, 13}, {76, 2, 9, 13}, {86, 2, 7, 13}, {94, 2, 7, 13}, {102, 2, 10, 13}, {113, 2, 10, 13},  // 38
    {124, 2, 7, 13}, {132, 2, 5, 13}, {138, 2, 6, 13}, {145, 2, 9, 13}, {0, 17, 11, 13}, {12, 17, 10, 13},  // 44
    {23, 17, 10, 13}, {34, 17, 9, 13}, {45, 17, 11, 13}, {57, 17, 10, 13}, {68, 17, 10, 13}, {79, 17, 10, 13},  // 50
    {90, 17, 11, 13}, {102, 17, 10, 13}, {113, 17, 6, 13}, {120, 17, 6, 13}, {127, 17, 9, 13}, {137, 17, 10, 13},  // 56
    {148, 17, 10, 13}, {159, 17, 9, 13}, {0, 32, 13, 13}, {14, 32, 11, 13}, {26, 32, 11, 13}, {38, 32, 10, 13},  // 62
    {49, 32, 11, 13}, {61, 32, 10, 13}, {72, 32, 10, 13}, {83, 32, 10, 13}, {94, 32, 11, 13}, {106, 32, 5, 13},  // 68
    {112, 32, 9, 13}, {122, 32, 10, 13}, {133, 32, 10, 13}, {144, 32, 12, 13}, {157, 32, 12, 13}, {170, 32, 11, 13},  // 74
    {1, 48, 11, 15}, {13, 48, 11, 15}, {25, 48, 10, 15}, {36, 48, 10, 15}, {47, 48, 10, 15}, {58, 48, 11, 15},  // 80
    {70, 48, 10, 15}, {81, 48, 15, 15}, {97, 48, 11, 15}, {109, 48, 10, 15}, {120, 48, 10, 15}, {131, 48, 6, 15},  // 86
    {138, 48, 11, 15}, {150, 48, 6, 15}, {157, 48, 9, 15}, {167, 48, 10, 15}, {1, 65, 9, 14}, {11, 65, 9, 14},  // 92
    {21, 65, 11, 14}, {33, 65, 9, 14}, {43, 65, 10, 14}, {54, 65, 11, 14}, {66, 65, 8, 14}, {75, 65, 10, 14},  // 98
    {86, 65, 11, 14}, {98, 65, 5, 14}, {104, 65, 7, 14}, {112, 65, 9, 14}, {123, 65, 5, 14}, {129, 65, 15, 14},  // 104
    {145, 65, 10, 14}, {156, 65, 10, 14}, {1, 81, 10, 15}, {12, 81, 10, 15}, {23, 81, 8, 15}, {33, 81, 8, 15},  // 110
    {42, 81, 8, 15}, {52, 81, 8, 15}, {62, 81, 11, 15}, {74, 81, 13, 15}, {88, 81, 10, 15}, {99, 81, 10, 15},  // 116
    {110, 81, 9, 15}, {120, 81, 8, 15}, {129, 81, 4, 15}, {134, 81, 8, 15}, {143, 81, 8, 15}, {152, 81, 14, 15},  // 122
    {13, 104, 11, 13}, {26, 104, 13, 13}, {39, 104, 12, 13}, {51, 104, 11, 13}, {66, 104, 18, 13}, {86, 104, 12, 13},  // 128
    {100, 104, 16, 13}, {118, 104, 14, 13}, {134, 103, 13, 13},  // 134
};

// Tap patterns over a 10 x 10 grid: column | row << 8 | tolerance << 16.
constexpr uint32_t Tap(uint32_t column, uint32_t row, uint32_t tolerance)
{
    // One byte per field: Tap(9, 0, 1) is 0x10009 and Tap(5, 5, 2) is 0x20505. FeedPattern takes
    // them apart with the same shifts.
    return column | row << 8 | tolerance << 16;
}
// Opens the panel: the four corners clockwise from the top left, back to the
// top left, then the bottom right and the centre.
const uint32_t kOpenPattern[7] = {Tap(0, 0, 1), Tap(9, 0, 1), Tap(9, 9, 1), Tap(0, 9, 1),
                                  Tap(0, 0, 1), Tap(9, 9, 1), Tap(5, 5, 2)};
// Shows the switches: each corner twice, clockwise from the top left.
const uint32_t kMenuPattern[8] = {Tap(0, 0, 1), Tap(0, 0, 1), Tap(9, 0, 1), Tap(9, 0, 1),
                                  Tap(9, 9, 1), Tap(9, 9, 1), Tap(0, 9, 1), Tap(0, 9, 1)};

// The DEBUG_OVERLAY_ bits, changed both by the setters and by taps on the panel.
int32_t s_flags = 0;
GLTexture* s_font = nullptr;
int s_lineHeight = 15;
float s_barScale = 66666.664f;  // microseconds across the bar: 1/15 s

// Sections in the order they began, "Total" first. The table is fixed, so the pointers in s_open
// stay good for the whole frame.
DebugTimingSection s_sections[DEBUG_TIMING_MAX_SECTIONS];
// The sections still running, innermost last. Each push goes with a new entry in s_sections, so
// the depth cannot exceed s_count.
DebugTimingSection* s_open[DEBUG_TIMING_MAX_SECTIONS];
int s_count = 0;
int s_depth = 0;
// True from a timing reset until the overlay has been drawn; while it is false, the next section
// to begin starts a new frame.
bool s_started = false;
int64_t s_frameStart = 0;
uint32_t s_swapBase = 0;  // the texture swap count at the timing reset
// How many taps of the current pattern have matched. One counter is enough because a release is
// fed to only one pattern, chosen by whether the panel is open.
int s_tapStep = 0;

using V24 = GRVertex24;

void Put(V24& v, float x, float y, float z, uint32_t colour, float u = 0.0f, float w = 0.0f)
{
    v = V24{x, y, z, colour, u, w};
}

// The seam passes only a name, so this adds the fixed colour.
void TimingBeginFromDevice(const char* name) { DebugTimingBegin(kClearColour, name); }

// The window's drawable size, or the back buffer's while there is none.
void DrawableSize(int* w, int* h)
{
    *w = 0;
    *h = 0;
    // The sizes were zeroed first, so a hook that leaves them alone leads to the back buffer's
    // size.
    Window_Hooks().getDrawableSize(w, h);
    if (*w <= 0 || *h <= 0) GetBackBufferSize(w, h);
}

// Feeds one release into a pattern; true when it completes the pattern.
bool FeedPattern(const uint32_t* pattern, int length, float x, float y)
{
    const int rw = WindowGetRequestedWidth(), rh = WindowGetRequestedHeight();
    if (rw <= 0 || rh <= 0) return false;
    // Maps the position to a cell from 0 to 9. At a width of 1280, x = 1279 gives 9, while x =
    // 1280 gives 10 and is refused below.
    const double fc = std::trunc(x / static_cast<double>(rw) * 10.0);
    const double fr = std::trunc(y / static_cast<double>(rh) * 10.0);
    // Written as a negated range so that NaN is refused too, before the casts to int. A tap
    // outside the grid returns here without disturbing the progress made.
    if (!(fc >= 0.0 && fc <= 9.0 && fr >= 0.0 && fr <= 9.0)) return false;
    const int column = static_cast<int>(fc), row = static_cast<int>(fr);
    // The patterns differ in length, so a step left over from the longer one may lie beyond the
    // shorter: step 7 of the menu pattern does not exist in the opening pattern.
    if (s_tapStep < 0 || s_tapStep >= length) s_tapStep = 0;
    const uint32_t tap = pattern[s_tapStep];
    const int ec = static_cast<int>(tap & 0xFF), er = static_cast<int>((tap >> 8) & 0xFF);
    const int tolerance = static_cast<int>((tap >> 16) & 0xFF);
    // The tolerance counts cells in both directions: Tap(9, 0, 1) accepts columns 8 and 9 with
    // rows 0 and 1.
    if (std::abs(column - ec) <= tolerance && std::abs(row - er) <= tolerance) {
        if (++s_tapStep == length) {
            s_tapStep = 0;
            return true;
        }
    } else {
        // A wrong tap only clears the progress. It is not tried as the first tap of a new attempt.
        s_tapStep = 0;
    }
    return false;
}

// The pointer in the room's space (the first view port's with views).
void PointerPosition(float* x, float* y)
{
    int dw = 0, dh = 0;
    DrawableSize(&dw, &dh);
    // The drawable size is the fallback target, which makes the scaling below leave the mouse
    // position as it is.
    float tw = static_cast<float>(dw), th = static_cast<float>(dh);
    const WindowHooks& hooks = Window_Hooks();
    const ViewSlot* first = ViewGetSlot(0);
    if (first != nullptr && first->active && first->portWidth > 0.0f && first->portHeight > 0.0f) {
        tw = first->portWidth;
        th = first->portHeight;
    } else if (hooks.hasRoom()) {
        int rw = 0, rh = 0;
        hooks.getRoomSize(&rw, &rh);
        if (rw > 0 && rh > 0) {
            tw = static_cast<float>(rw);
            th = static_cast<float>(rh);
        }
    }
    *x = static_cast<float>(g_IOFrame.mouseX[0]);
    *y = static_cast<float>(g_IOFrame.mouseY[0]);
    // Scales from window pixels to the target size: with a 1920 pixel wide window and a 640 wide
    // view port, mouse x 960 becomes 320. The test avoids a division by zero.
    if (dw > 0) *x = *x * tw / static_cast<float>(dw);
    if (dh > 0) *y = *y * th / static_cast<float>(dh);
}

// Acts only in frames where the button was released. With the panel closed a release can do
// nothing but advance the opening pattern; with it open, the release may close the panel, flip a
// switch or advance the menu pattern.
void PanelInteraction()
{
    if (g_IOFrame.mouseReleased[0][0] == 0) return;
    float x = 0.0f, y = 0.0f;
    PointerPosition(&x, &y);
    if ((s_flags & DEBUG_OVERLAY_PANEL) == 0) {
        if (FeedPattern(kOpenPattern, 7, x, y)) s_flags |= DEBUG_OVERLAY_PANEL;
        return;
    }
    const float r = static_cast<float>(WindowGetRequestedWidth());
    // The hit box of the "CLOSE" text that DrawPanel places at r - 80, 80. Text and box must move
    // together. Closing also hides the switches, so they have to be tapped open again.
    if (x > r - 80.0f && x < r - 16.0f && y >= 81.0f && y <= 95.0f) s_flags &= ~(DEBUG_OVERLAY_PANEL | DEBUG_OVERLAY_MENU);
    if (s_flags & DEBUG_OVERLAY_MENU) {
        if (x >= 11.0f && x <= 73.0f) {
            // Each box covers one switch line, drawn by DrawPanel at y 10 and y 30. The exclusive
            // or flips just that switch.
            if (y >= 11.0f && y <= 25.0f) s_flags ^= DEBUG_OVERLAY_FPS;
            else if (y >= 31.0f && y <= 45.0f) s_flags ^= DEBUG_OVERLAY_AUDIO;
        }
    } else if (FeedPattern(kMenuPattern, 8, x, y)) {
        s_flags |= DEBUG_OVERLAY_MENU;
    }
}

// What the 2D set-up changes and the restore puts back.
struct Saved2D {
    uint32_t depthTest, cull, lighting, fog;
    float world[16], view[16], projection[16];
};

// Saves the state, then sets up a view in which one unit is one pixel and y grows downwards from
// the top left. Each call needs one End2D with the same Saved2D, because a state is pushed here
// and popped there.
void Begin2D(Saved2D* s)
{
    // Vertices already batched belong to the game's state and have to be drawn before that state
    // changes.
    GR_FlushBatch();
    GPUPushState(&g_GPUState);
    s->depthTest = GPUGetState(&g_GPUState, 1);
    s->cull = GPUGetState(&g_GPUState, 8);
    s->lighting = GPUGetState(&g_GPUState, 21);
    s->fog = GPUGetState(&g_GPUState, 13);
    GetMatrix(MATRIX_WORLD, s->world);
    GetMatrix(MATRIX_VIEW, s->view);
    GetMatrix(MATRIX_PROJECTION, s->projection);
    int w = 0, h = 0;
    DrawableSize(&w, &h);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    float world[16], view[16], projection[16];
    MatrixIdentity(world);
    // The projection is centred, so the view moves the origin to the top left corner, with a shift
    // of one part in the width or height. At 1280 x 720 the shift is -640 - 1/1280 across and
    // 1/720 - 360 down. The depth of 16000 falls between the projection's limits of 1 and 32000.
    MatrixTranslation(view, static_cast<float>(-(w / 2)) - (w > 0 ? 1.0f / fw : 0.0f),
                      (h > 0 ? 1.0f / fh : 0.0f) - static_cast<float>(h / 2), 16000.0f);
    // The negative height turns the y axis over, so y = 0 is the top edge.
    MatrixOrtho(projection, fw, -fh, 1.0f, 32000.0f);
    SetMatrices(world, view, projection);
    GPUSetState(&g_GPUState, 1, 0);
    GPUSetState(&g_GPUState, 8, 0);
    GPUSetState(&g_GPUState, 21, 0);
    GPUSetState(&g_GPUState, 13, 0);
    GPUSetState(&g_GPUState, 12, 1);
    GR_Seams().textureSet(0, DebugFontTexture());
}

void End2D(const Saved2D& s)
{
    // The overlay's own vertices must go out while the 2D state still holds; flushed later, they
    // would be drawn with the game's matrices.
    GR_FlushBatch();
    GR_Seams().textureSet(0, nullptr);
    GPUSetState(&g_GPUState, 1, s.depthTest);
    GPUSetState(&g_GPUState, 8, s.cull);
    GPUSetState(&g_GPUState, 21, s.lighting);
    GPUSetState(&g_GPUState, 13, s.fog);
    GPUSetState(&g_GPUState, 12, 1);
    // The world matrix too: the overlay should not change what the game
    // draws next frame.
    SetMatrices(s.world, s.view, s.projection);
    GPUPopState(&g_GPUState);
}

// Draws the sections as coloured strips along the top, with tick marks over them. Nothing is drawn
// while a linked debugger reports a pause.
void DrawTimingBar()
{
    if (g_DebugOverlayLinks.debuggerPaused != nullptr && g_DebugOverlayLinks.debuggerPaused()) return;
    const int rw = WindowGetRequestedWidth();
    const float r = static_cast<float>(rw);
    if (s_count > 0) {
        // Six vertices for each section, as two triangles. "Total" is recorded first and the depth
        // test is off, so the sections inside it are painted over it.
        V24* v = static_cast<V24*>(GR_AllocVerts(4, GR_GetBlankTexture(), 24, 6 * s_count));
        if (v != nullptr) {
            for (int i = 0; i < s_count; ++i, v += 6) {
                const DebugTimingSection& t = s_sections[i];
                // The full width stands for s_barScale microseconds. At 1280 pixels, a section
                // running from 5000 to 10000 microseconds reaches from x = 96 to x = 192.
                const float x0 = static_cast<float>(t.start - s_frameStart) / s_barScale * r;
                const float x1 = static_cast<float>(t.end - s_frameStart) / s_barScale * r;
                Put(v[0], x0, 10.0f, 0.5f, t.colour);
                Put(v[1], x1, 10.0f, 0.5f, t.colour);
                Put(v[2], x1, 20.0f, 0.5f, t.colour);
                Put(v[3], x1, 20.0f, 0.5f, t.colour);
                Put(v[4], x0, 20.0f, 0.5f, t.colour);
                Put(v[5], x0, 10.0f, 0.5f, t.colour);
            }
        }
    }
    V24* tick = static_cast<V24*>(GR_AllocVerts(2, GR_GetBlankTexture(), 24, 10));
    if (tick == nullptr) return;
    // Five ticks split the bar into four parts of about 16667 microseconds, one frame at 60 per
    // second. At a width of 1280 they stand at 0, 320, 640, 960 and 1280.
    const int quarter = rw / 4;
    for (int i = 0; i < 5; ++i) {
        const float x = static_cast<float>(quarter * i);
        Put(tick[2 * i], x, 8.0f, 0.4f, kWhite);
        Put(tick[2 * i + 1], x, 20.0f, 0.4f, kWhite);
    }
}

// Draws the backdrop first, as later items cover earlier ones. The positions of "CLOSE" and the
// two switches are matched by the hit boxes in PanelInteraction.
void DrawPanel()
{
    const float r = static_cast<float>(WindowGetRequestedWidth());
    DebugDrawRect(kPanelColour, 0.0f, 0.0f, r, 100.0f);
    DebugTextCentred(kWhite, 40.0f, r, "Zarn Games Runner v%d.%d(%d)[%s]%c", 1, 0, 9999, "r45024",
                     g_ObjectMarkerWord != 0 ? '*' : ' ');
    // The header's name and version are shown only once it is loaded, and a null name is replaced
    // because %s needs a string.
    if (g_GameHeader.loaded) {
        const char* name = g_GameHeader.displayName != nullptr ? g_GameHeader.displayName : "";
        DebugTextCentred(kWhite, 54.0f, r, "Game : %s v%d.%d", name, g_VersionMajor, g_VersionMinor);
    }
    DebugTextAt(kWhite, r - 80.0f, 80.0f, "CLOSE");
    if (s_flags & DEBUG_OVERLAY_MENU) {
        DebugTextAt(kWhite, 10.0f, 10.0f, "FPS : %s", (s_flags & DEBUG_OVERLAY_FPS) ? "ON" : "OFF");
        DebugTextAt(kWhite, 10.0f, 30.0f, "AUDIO : %s", (s_flags & DEBUG_OVERLAY_AUDIO) ? "ON" : "OFF");
    }
}

int VDebugText(uint32_t colour, float x, float y, const char* format, va_list ap)
{
    // vsnprintf stops at the buffer's size and still ends the text, so output past 1023 characters
    // is cut off.
    char text[1024];
    std::vsnprintf(text, sizeof text, format, ap);
    return DebugText(colour, text, -1, x, y, 1.0f, 1.0f);
}

}  // namespace

// Replaces all the bits at once, unlike DebugOverlayShow, which touches only the frame rate bit.
void DebugOverlaySetFlags(int32_t flags) { s_flags = flags; }
int32_t DebugOverlayGetFlags() { return s_flags; }

void DebugOverlayShow(bool on)
{
    if (on) s_flags |= DEBUG_OVERLAY_FPS;
    else s_flags &= ~DEBUG_OVERLAY_FPS;
}

void DebugOverlayInit()
{
    s_barScale = 66666.664f;
    s_depth = 0;
    DebugFontTexture();
    s_started = false;
    // Two pixels of spacing below the height of '@': 13 + 2 gives 15, the same as the starting
    // value.
    s_lineHeight = DebugFontGlyph('@')->height + 2;
}

// Starts a frame: empties the table, notes the texture swap count for a later difference, and
// opens "Total" as section 0, which DebugOverlayDraw relies on.
void DebugTimingReset()
{
    s_depth = 0;
    // Must be set before the DebugTimingBegin call below, which would otherwise call this function
    // again without end.
    s_started = true;
    s_frameStart = Timing_Time();
    s_count = 0;
    GR_ResetBatchesThisFrame();
    s_swapBase = GR_Texture_SwapCount();
    DebugTimingBegin(kTotalColour, "Total");
    // The frame is "Total": one instant starts both, so the bar's sections
    // are placed from the time the "Total" section records.
    s_frameStart = s_sections[0].start;
}

// Adds a section and makes it the innermost open one. If no frame is running it starts one first,
// so "Total" still comes before it.
void DebugTimingBegin(uint32_t colour, const char* name)
{
    if (!s_started) DebugTimingReset();
    // Sections beyond the table's size are dropped without being opened.
    if (s_count >= DEBUG_TIMING_MAX_SECTIONS) return;
    DebugTimingSection& t = s_sections[s_count++];
    t.start = Timing_Time();
    // Until it is ended a section has no length, so its end is valid from the start.
    t.end = t.start;
    t.colour = colour;
    t.name = name;
    s_open[s_depth++] = &t;
}

void DebugTimingEnd()
{
    // Closes the innermost open section, so begin and end calls must nest. With nothing open the
    // call does nothing.
    if (s_depth > 0) s_open[--s_depth]->end = Timing_Time();
}

int DebugTimingCount() { return s_count; }
const DebugTimingSection* DebugTimingSections() { return s_sections; }
int DebugTimingDepth() { return s_depth; }

// Finishes the frame's timing, takes the figures, handles the pointer and then draws. The figures
// are read before any drawing here, so the overlay's own texture swaps and batches are not counted
// in them.
void DebugOverlayDraw()
{
    // Makes sure that section 0 exists, even if nothing was timed since the last draw.
    if (!s_started) DebugTimingReset();
    // Every section still open ends now, so that "Total" always has an end.
    const int64_t now = Timing_Time();
    while (s_depth > 0) s_open[--s_depth]->end = now;
    const DebugTimingSection& total = s_sections[0];
    // Adds the time last measured for ending a frame, which the "Total" section does not contain.
    // A span of 20000 microseconds gives 50 fps; a span of zero shows 0 instead of dividing by it.
    const int64_t span = total.end - total.start + GR_LastEndFrameMicros();
    const int fps = span > 0 ? static_cast<int>(1000000 / span) : 0;
    const uint32_t binds = GR_Texture_SwapCount() - s_swapBase;
    const int batches = GR_BatchesThisFrame();

    // Runs whatever the flags are, since the opening pattern has to work with nothing on screen. A
    // switch flipped here already counts for this frame's drawing.
    PanelInteraction();

    // The menu bit is left out because the switches are drawn only as part of the panel. With none
    // of these bits set, the graphics state is not touched.
    const int32_t drawn = DEBUG_OVERLAY_PANEL | DEBUG_OVERLAY_FPS | DEBUG_OVERLAY_AUDIO | DEBUG_OVERLAY_STREAMED_AUDIO;
    if (s_flags & drawn) {
        Saved2D saved;
        Begin2D(&saved);
        if (s_flags & DEBUG_OVERLAY_FPS) {
            DrawTimingBar();
            DebugTextPrintfOutlined(kBlack, kWhite, 0.0f, 0.0f, "%dfps\t\t(%d)(%d)", fps, static_cast<int>(binds),
                                    batches);
        }
        if (s_flags & DEBUG_OVERLAY_PANEL) DrawPanel();
        if ((s_flags & DEBUG_OVERLAY_AUDIO) && g_DebugOverlayLinks.audioDebugDraw != nullptr)
            g_DebugOverlayLinks.audioDebugDraw();
        if ((s_flags & DEBUG_OVERLAY_STREAMED_AUDIO) && g_DebugOverlayLinks.streamedAudioDebugDraw != nullptr)
            g_DebugOverlayLinks.streamedAudioDebugDraw();
        End2D(saved);
    }
    // Ends the frame, so the next reset or the next section begun starts a fresh table.
    s_started = false;
}

// Draws up to count bytes, or the whole string for a negative count, and returns the distance
// advanced in pixels. The start is cut to whole pixels, and there is no line breaking.
int DebugText(uint32_t colour, const char* text, int count, float x, float y, float xscale, float yscale)
{
    if (text == nullptr) return 0;
    size_t n = std::strlen(text);
    if (count >= 0 && static_cast<size_t>(count) < n) n = static_cast<size_t>(count);
    const float start = std::trunc(x);
    const float top = std::trunc(y);
    float cx = start;
    GLTexture* font = DebugFontTexture();
    for (size_t i = 0; i < n;) {
        // Long text is split so that one request never exceeds 1024 characters, or 6144 vertices.
        const int chunk = n - i < static_cast<size_t>(kTextChunk) ? static_cast<int>(n - i) : kTextChunk;
        // Without a font or vertices the loop still runs, so the returned width is the same as if
        // the text had been drawn.
        V24* v = font != nullptr ? static_cast<V24*>(GR_AllocVerts(4, font, 24, 6 * chunk)) : nullptr;
        int drawn = 0;
        for (int k = 0; k < chunk; ++k) {
            const int c = static_cast<unsigned char>(text[i + k]);
            if (c == '\t') {
                // Moves to the next multiple of 64 measured from the window's left edge, not from
                // the start of the text: 10 goes to 64 and 65 to 128, while 64 stays where it is.
                cx = std::trunc((cx + 63.0f) / 64.0f) * 64.0f;
                continue;
            }
            const DebugGlyph* g = DebugFontGlyph(c);
            if (g == nullptr) continue;
            const float nx = cx + static_cast<float>(g->width) * xscale;
            // A space only advances the position and uses no vertices.
            if (c != ' ' && v != nullptr) {
                const float bottom = top + static_cast<float>(g->height) * yscale;
                // Texels become fractions of the picture: 'A' at 14, 32 with size 11 x 13 spans
                // 14/256 to 25/256 across and 32/128 to 45/128 down.
                const float u0 = g->u / kFontWidth, v0 = g->v / kFontHeight;
                const float u1 = (g->u + g->width) / kFontWidth, v1 = (g->v + g->height) / kFontHeight;
                V24* q = v + 6 * drawn++;
                Put(q[0], cx, top, 0.7f, colour, u0, v0);
                Put(q[1], nx, top, 0.7f, colour, u1, v0);
                Put(q[2], nx, bottom, 0.7f, colour, u1, v1);
                Put(q[3], nx, bottom, 0.7f, colour, u1, v1);
                Put(q[4], cx, bottom, 0.7f, colour, u0, v1);
                Put(q[5], cx, top, 0.7f, colour, u0, v0);
            }
            cx = nx;
        }
        // The request assumed a quad for each character. Those not used are given back, or the
        // batch would draw vertices that were never filled: for "A B" one quad of three is
        // returned.
        if (v != nullptr) GR_ReturnVerts(6 * (chunk - drawn));
        i += static_cast<size_t>(chunk);
    }
    return static_cast<int>(cx - start);
}

int DebugTextAt(uint32_t colour, float x, float y, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    const int w = VDebugText(colour, x, y, format, ap);
    va_end(ap);
    return w;
}

int DebugTextCentred(uint32_t colour, float y, float width, const char* format, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // Half of the space left over, plus half a pixel: a text of 101 pixels in a width of 1280
    // starts at 590.
    const float x = (width + 1.0f - static_cast<float>(DebugTextWidth(text, -1))) * 0.5f;
    return DebugText(colour, text, -1, x, y, 1.0f, 1.0f);
}

int DebugTextPrintfOutlined(uint32_t outlineColour, uint32_t colour, float x, float y, const char* format, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // Four copies shifted one pixel diagonally form the outline. The text itself comes last to lie
    // on top, and the 2 added to its width allows for a pixel on either side.
    DebugText(outlineColour, text, -1, x - 1.0f, y - 1.0f, 1.0f, 1.0f);
    DebugText(outlineColour, text, -1, x + 1.0f, y - 1.0f, 1.0f, 1.0f);
    DebugText(outlineColour, text, -1, x - 1.0f, y + 1.0f, 1.0f, 1.0f);
    DebugText(outlineColour, text, -1, x + 1.0f, y + 1.0f, 1.0f, 1.0f);
    return DebugText(colour, text, -1, x, y, 1.0f, 1.0f) + 2;
}

// Adds up unscaled glyph widths. Tabs and codes without a glyph add nothing, so text with tabs
// measures less than DebugText would advance.
int DebugTextWidth(const char* text, int count)
{
    if (text == nullptr) return 0;
    int width = 0;
    for (int i = 0; text[i] != '\0' && (count < 0 || i < count); ++i) {
        const DebugGlyph* g = DebugFontGlyph(static_cast<unsigned char>(text[i]));
        if (g != nullptr) width += g->width;
    }
    return width;
}

// Adds one rectangle to the batch. The corners run bottom left, top left, bottom right, top right,
// the zigzag that a four-vertex strip needs. It sets no state itself, so pixel coordinates hold
// only between Begin2D and End2D.
void DebugDrawRect(uint32_t colour, float x, float y, float w, float h)
{
    V24* v = static_cast<V24*>(GR_AllocVerts(5, GR_GetBlankTexture(), 24, 4));
    if (v == nullptr) return;
    Put(v[0], x, y + h, 0.0f, colour);
    Put(v[1], x, y, 0.0f, colour);
    Put(v[2], x + w, y + h, 0.0f, colour);
    Put(v[3], x + w, y, 0.0f, colour);
}

// Draws count rectangles of four floats each: x, y, width and height. It does its own 2D set-up,
// so it can be called outside DebugOverlayDraw; a null list or a count of zero or less leaves the
// state alone.
void Overlay_DrawRects(uint32_t colour, const float* rects, int count)
{
    if (rects == nullptr || count <= 0) return;
    Saved2D saved;
    Begin2D(&saved);
    // Begin2D bound the font picture, which plain rectangles do not use.
    GR_Seams().textureSet(0, nullptr);
    for (int i = 0; i < count; ++i) {
        const float* r = rects + 4 * i;
        DebugDrawRect(colour, r[0], r[1], r[2], r[3]);
    }
    End2D(saved);
}

const DebugGlyph* DebugFontGlyph(int code)
{
    // The limits match the size of kGlyphs. Callers must expect null, for example for a tab or
    // code 137.
    if (code < kFirstGlyph || code > kLastGlyph) return nullptr;
    return &kGlyphs[code - kFirstGlyph];
}

GLTexture* DebugFontTexture()
{
    // Made once the picture is there; until then text draws nothing.
    if (s_font == nullptr) {
        // If the picture is missing or the texture cannot be made, s_font stays null and the next
        // call tries again.
        const void* data = EmbeddedResources_GetData(kFontItem);
        const int32_t size = EmbeddedResources_GetSize(kFontItem);
        if (data != nullptr && size > 0)
            s_font = GR_Texture_CreateFromData(data, size, nullptr, GLTEX_KIND_RGBA8, false);
    }
    return s_font;
}

int DebugFontLineHeight() { return s_lineHeight; }

const uint32_t* DebugOverlayTapPattern(int which, int* length)
{
    *length = which == 0 ? 7 : 8;
    // Zero selects the opening pattern and any other value the menu one. The pointer leads to the
    // static table, so the caller must not free it.
    return which == 0 ? kOpenPattern : kMenuPattern;
}

// Connects the overlay to the graphics code, which reaches it through these five seams; until this
// has run, they do not lead here.
void DebugOverlay_Install()
{
    GraphicsSeams& s = GR_Seams();
    s.debugPrepare = DebugOverlayInit;
    s.debugFrameStart = DebugTimingReset;
    s.debugDrawBars = DebugOverlayDraw;
    s.debugTimingBegin = TimingBeginFromDevice;
    s.debugTimingEnd = DebugTimingEnd;
}

// Clears the font, the timing and the tap progress. The flags, the bar scale and the line height
// keep their values.
void DebugOverlay_ResetForTests()
{
    s_font = nullptr;
    s_count = 0;
    s_depth = 0;
    s_started = false;
    s_tapStep = 0;
}
