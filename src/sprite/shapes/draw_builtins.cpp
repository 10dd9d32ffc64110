/*
 * Exposes drawing, colour, pixel-reading and screen-saving operations to scripts as named built-in
 * functions. Each routine converts its script arguments through the small readers F, I, C and B,
 * passes them to the graphics layer and, if it has an answer, stores it with SetReal. State such
 * as the current colour, blending and the open primitive lives in that layer, not here. Paths, the
 * current view and the asset tables are reached through g_DrawBuiltinLinks, whose pointers may be
 * null. Nothing is callable until InitDrawFunctions has registered the table at the end.
 */
#include "sprite/shapes/draw_builtins.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "foundation/memory_manager.h"
#include "graphics/frame.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/image/colour_helpers.h"
#include "graphics/image/png_writer.h"
#include "graphics/shapes.h"
#include "graphics/window_module.h"
#include "sprite/background.h"
#include "sprite/font.h"
#include "sprite/shapes/texture_builtins.h"
#include "sprite/sprite.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

// The asset tables of this subsystem.
int TableSpriteKind(int sprite)
{
    // An index without a sprite answers -1 instead of failing.
    const CSprite* s = Sprite_Data(sprite);
    return s != nullptr ? s->m_kind : -1;
}

int64_t TableSpriteTexture(int sprite, int frame)
{
    const CSprite* s = Sprite_Data(sprite);
    return s != nullptr ? s->GetTexture(frame) : -1;
}

bool TableBackgroundTexture(int background, int64_t* handle)
{
    // Success is reported apart from the handle, which is left untouched when there is no such
    // background; TableFontTexture works the same way.
    const CBackground* b = Background_Data(background);
    if (b == nullptr) return false;
    *handle = b->GetTexture();
    return true;
}

bool TableFontTexture(int font, int64_t* handle)
{
    const CFontQN* f = Font_Data(font);
    if (f == nullptr) return false;
    *handle = f->GetTexture();
    return true;
}

}  // namespace

// Connects this code to the asset tables through function pointers. Links that start as null have
// to be tested before use: PixelAt falls back to view 0 and F_DrawPath reports a missing path.
DrawBuiltinLinks g_DrawBuiltinLinks = {nullptr,           nullptr,           nullptr,
                                       TableSpriteKind,   TableSpriteTexture, TableBackgroundTexture,
                                       TableFontTexture};

namespace {

// Stores a real as the script result. An old value that owns memory is freed first, while its kind
// still says so; after the kind is overwritten it could no longer be recognised and would leak.
void SetReal(RValue& result, double v)
{
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    result.kind = KIND_REAL;
    result.flags = 0;
    result.val = v;
}

float F(RValue* args, int i) { return ZRGetFloat(args, i); }
int32_t I(RValue* args, int i) { return ZRGetInt32(args, i); }
// Colours are read as signed 32-bit integers and keep their bits when made unsigned: -1 becomes
// 0xFFFFFFFF. Routines that must not see the top byte mask it themselves.
uint32_t C(RValue* args, int i) { return static_cast<uint32_t>(ZRGetInt32(args, i)); }
bool B(RValue* args, int i) { return ZRGetBool(args, i); }
// The outline flags of draw_roundrect_ext and draw_triangle: a float above 0.
bool Above0(RValue* args, int i) { return ZRGetFloat(args, i) > 0.0f; }

}  // namespace

// ---------------------------------------------------------------------------
// Screen and pixels

void SaveScreenRect(const char* name, int x, int y, int w, int h)
{
    uint8_t* pixels = ScreenReadPixels(x, y, w, h);
    if (pixels == nullptr) return;
    // Multiplied in 64 bits, so a large rectangle cannot overflow the count.
    const uint64_t count = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    // Sets the fourth byte of each pixel, its alpha, to opaque, so the picture does not come out
    // see-through where the buffer held a lower alpha.
    for (uint64_t i = 0; i < count; ++i) pixels[i * 4 + 3] = 0xFF;
    if (name != nullptr) write_png_file(name, pixels, w, h);
    // The pixel buffer is owned here and freed whether or not a file was written.
    MM_FREE(pixels);
}

namespace {

void F_ScreenSave(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = ZRGetString(args, 0);
    int left = 0, top = 0, right = 0, bottom = 0;
    // The surface is given by its edges, while SaveScreenRect wants a width and height, hence the
    // subtractions.
    GetAppSurfaceRect(&left, &top, &right, &bottom);
    SaveScreenRect(name, left, top, right - left, bottom - top);
}

void F_ScreenSavePart(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = ZRGetString(args, 0);
    // 64-bit so that no argument can overflow the clipping.
    int64_t x = I(args, 1), y = I(args, 2), w = I(args, 3), h = I(args, 4);
    // Cutting off the part left of the window also shortens the width: x = -10 with w = 50 becomes
    // x = 0 with w = 40. This must come before the limit against the window size, which depends on
    // the corrected x.
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    // Cuts at the right edge: in a window 640 wide, x = 600 with w = 100 leaves 40. A start beyond
    // the edge gives zero or less, which the next test turns into no file at all.
    w = std::min<int64_t>(WindowGetWidth() - x, w);
    h = std::min<int64_t>(WindowGetHeight() - y, h);
    if (w < 1 || h < 1) return;
    // The casts lose nothing, since after clipping the rectangle lies inside the window.
    SaveScreenRect(name, static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h));
}

// The back-buffer pixel under a room point of the view being drawn.
uint32_t PixelAt(RValue* args)
{
    const float x = F(args, 0), y = F(args, 1);
    // No pixel lies at a NaN or infinite point (converted, it became 0).
    if (!std::isfinite(x) || !std::isfinite(y)) return 0;
    // Without a connected view source, view 0 is used for the conversion.
    const int view = g_DrawBuiltinLinks.currentView != nullptr ? g_DrawBuiltinLinks.currentView() : 0;
    int px = 0, py = 0;
    // The arguments are room coordinates, while the pixel is read in window coordinates, so the
    // view's mapping has to be applied in between.
    ViewRoomToWindow(view, x, y, &px, &py);
    return DrawGetPixel(px, py);
}

void F_DrawGetPixel(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Drops the top byte, so the script gets a plain 24-bit colour; draw_getpixel_ext returns all
    // 32 bits of the same pixel.
    SetReal(result, PixelAt(args) & 0xFFFFFFu);
}

// The unsigned 32-bit value fits a double exactly, so a pixel with its top bit set comes back
// positive.
void F_DrawGetPixelExt(RValue& result, CInstance*, CInstance*, int, RValue* args) { SetReal(result, PixelAt(args)); }

// ---------------------------------------------------------------------------
// Draw colour and colour values

void F_DrawSetColour(RValue&, CInstance*, CInstance*, int, RValue* args) { DrawSetColour(C(args, 0)); }
void F_DrawSetAlpha(RValue&, CInstance*, CInstance*, int, RValue* args) { DrawSetAlpha(F(args, 0)); }

void F_DrawGetColour(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Only the low 24 bits are returned, so any top byte held with the draw colour does not reach
    // the script.
    SetReal(result, DrawGetColour() & 0xFFFFFFu);
}

void F_DrawGetAlpha(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, DrawGetAlpha()); }

void F_MakeColour(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // 32-bit arithmetic that wraps: an excess spills into the next byte.
    const uint32_t r = C(args, 0), g = C(args, 1), b = C(args, 2);
    // Red is the lowest byte: 255, 128, 0 gives 255 + 128 * 256 = 33023. A red of 300 gives 300,
    // which reads back as red 44 and green 1. The signed cast makes a result with its top bit set
    // negative.
    SetReal(result, static_cast<int32_t>(r + g * 256u + b * 65536u));
}

void F_MakeColourHSV(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Each component is cut to its low byte, not clamped: 256 becomes 0 and -1 becomes 255.
    const uint32_t h = C(args, 0) & 0xFF, s = C(args, 1) & 0xFF, v = C(args, 2) & 0xFF;
    SetReal(result, MakeColourHSV(h, s, v));
}

void F_ColourGetRed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Red is the remainder below 256: for 0x123456 that is 0x56, or 86.
    SetReal(result, I(args, 0) % 256);
}

void F_ColourGetGreen(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t c = I(args, 0);
    // Takes away the part above green: for 0x123456, c / 256 is 4660 and (c / 65536) * 256 is
    // 4608, leaving 52, or 0x34.
    SetReal(result, c / 256 - (c / 65536) * 256);
}

void F_ColourGetBlue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Dividing by 65536 drops red and green, and the remainder drops the byte above blue: 0x123456
    // gives 18, or 0x12.
    SetReal(result, (I(args, 0) / 65536) % 256);
}

void F_ColourGetHue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The converted colour is packed with hue in the lowest byte, saturation in the second and
    // value in the third. The two routines that follow rely on the same layout, so a change to the
    // packing touches all three.
    SetReal(result, ColourRGBToHSV(C(args, 0)) & 0xFF);
}

void F_ColourGetSaturation(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, (ColourRGBToHSV(C(args, 0)) >> 8) & 0xFF);
}

void F_ColourGetValue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, (ColourRGBToHSV(C(args, 0)) >> 16) & 0xFF);
}

void F_MergeColour(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const uint32_t c1 = C(args, 0), c2 = C(args, 1);
    // The third argument is the mixing amount and is handed on unclamped.
    SetReal(result, MergeColour(c1, c2, F(args, 2)));
}

// ---------------------------------------------------------------------------
// Blending, colour mask and alpha test

void F_DrawSetBlendMode(RValue&, CInstance*, CInstance*, int, RValue* args) { SetBlendMode(I(args, 0)); }

void F_DrawSetBlendModeExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // C++ does not fix the order in which call arguments are evaluated; reading the source factor
    // into a local makes sure that the first script argument is converted first.
    const int source = I(args, 0);
    SetBlendFactors(source, I(args, 1));
}

void F_DrawSetColourWriteEnable(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Separate declarators are evaluated from left to right, so the four flags are converted in
    // script order before the mask is set.
    const bool r = B(args, 0), g = B(args, 1), b = B(args, 2), a = B(args, 3);
    SetColourWriteMask(r, g, b, a);
}

void F_DrawSetAlphaTest(RValue&, CInstance*, CInstance*, int, RValue* args) { SetAlphaTest(B(args, 0)); }

void F_DrawGetAlphaTest(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Scripts receive the state as the real 1 or 0, not as a boolean kind.
    SetReal(result, GetAlphaTest() ? 1.0 : 0.0);
}

void F_DrawSetAlphaTestRefValue(RValue&, CInstance*, CInstance*, int, RValue* args) { SetAlphaRef(I(args, 0)); }

void F_DrawGetAlphaTestRefValue(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, GetAlphaRef());
}

// ---------------------------------------------------------------------------
// Clearing and shapes

void F_DrawClear(RValue&, CInstance*, CInstance*, int, RValue* args) { DrawClear(C(args, 0) | 0xFF000000u); }

// Unlike F_DrawClear, which forces the top byte to 0xFF, this passes the colour as given and the
// alpha as a separate float.
void F_DrawClearAlpha(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const uint32_t c = C(args, 0);
    DrawClearAlpha(c, F(args, 1));
}

void F_DrawPoint(RValue&, CInstance*, CInstance*, int, RValue* args) { DrawPoint(F(args, 0), F(args, 1)); }

void F_DrawPointColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The colour comes after the position, and there is no alpha argument.
    DrawPointColour(F(args, 0), F(args, 1), C(args, 2));
}

void F_DrawLine(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DrawLine(F(args, 0), F(args, 1), F(args, 2), F(args, 3));
}

void F_DrawLineWidth(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DrawLineWidth(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}

void F_DrawLineColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DrawLineColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), C(args, 4), C(args, 5));
}

void F_DrawLineWidthColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The width sits between the end point and the two colours, so the colours start at index 5
    // here but at 4 in F_DrawLineColour.
    DrawLineWidthColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), C(args, 5), C(args, 6));
}

void F_DrawRectangle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The last flag is read with ZRGetBool, whereas F_DrawRoundRectExt and F_DrawTriangle compare
    // a float with 0; keep the two readings apart when copying a routine.
    DrawRectangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), B(args, 4));
}

void F_DrawRectangleColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Four colours at indexes 4 to 7 push the flag to index 8, which is why the table gives this
    // function 9 arguments.
    DrawRectangleColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), C(args, 4), C(args, 5), C(args, 6),
                        C(args, 7), B(args, 8));
}

// The fixed corner radius of draw_roundrect and draw_roundrect_colour.
constexpr float kRoundRectRadius = 10.0f;

void F_DrawRoundRect(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The same constant serves as horizontal and vertical radius, so the corners are circular; the
    // _ext form takes the two separately.
    DrawRoundRect(F(args, 0), F(args, 1), F(args, 2), F(args, 3), kRoundRectRadius, kRoundRectRadius, B(args, 4));
}

void F_DrawRoundRectExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Here the flag is true for any number above zero: 0.25 counts as true, 0 and -1 as false.
    DrawRoundRect(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Above0(args, 6));
}

void F_DrawRoundRectColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // With no radii among the arguments the colours start at index 4; in the _ext form below the
    // radii take 4 and 5 and move the colours to 6 and 7.
    DrawRoundRectColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), kRoundRectRadius, kRoundRectRadius,
                        C(args, 4), C(args, 5), B(args, 6));
}

void F_DrawRoundRectColourExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The flag goes through B, not through Above0 as in F_DrawRoundRectExt.
    DrawRoundRectColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), C(args, 6),
                        C(args, 7), B(args, 8));
}

void F_DrawTriangle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Three corner points fill indexes 0 to 5, so the flag is at 6; it is read by the same
    // above-zero test as in F_DrawRoundRectExt.
    DrawTriangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Above0(args, 6));
}

void F_DrawTriangleColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // One colour per corner, in the order of the points, moves the flag to index 9.
    DrawTriangleColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), C(args, 6),
                       C(args, 7), C(args, 8), B(args, 9));
}

void F_DrawCircle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DrawCircle(F(args, 0), F(args, 1), F(args, 2), B(args, 3));
}

void F_DrawCircleColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Two colours follow the radius, and the flag comes last, at index 5.
    DrawCircleColour(F(args, 0), F(args, 1), F(args, 2), C(args, 3), C(args, 4), B(args, 5));
}

void F_DrawEllipse(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DrawEllipse(F(args, 0), F(args, 1), F(args, 2), F(args, 3), B(args, 4));
}

void F_DrawEllipseColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Takes the four bounds first, then two colours as the circle does.
    DrawEllipseColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), C(args, 4), C(args, 5), B(args, 6));
}

void F_DrawArrow(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DrawArrow(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}

void F_DrawButton(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DrawButton(F(args, 0), F(args, 1), F(args, 2), F(args, 3), B(args, 4));
}

void F_DrawHealthbar(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // All eleven arguments are read into locals first, in script order, because the drawing call
    // takes them in a different arrangement with a computed colour among them.
    const float x1 = F(args, 0), y1 = F(args, 1), x2 = F(args, 2), y2 = F(args, 3), amount = F(args, 4);
    const uint32_t back = C(args, 5), minColour = C(args, 6), maxColour = C(args, 7);
    const int direction = I(args, 8);
    const bool showBack = B(args, 9), showBorder = B(args, 10);
    // The script names only the colours for the two ends; the drawing routine also wants one for
    // the middle, which is mixed here half-way between them.
    const uint32_t mid = MergeColour(minColour, maxColour, 0.5);
    DrawHealthbar(x1, y1, x2, y2, amount, back, minColour, mid, maxColour, direction, showBack, showBorder);
}

void F_DrawSetCirclePrecision(RValue&, CInstance*, CInstance*, int, RValue* args) { SetCirclePrecision(I(args, 0)); }

void F_DrawPath(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int path = I(args, 0);
    const DrawBuiltinLinks& l = g_DrawBuiltinLinks;
    // The null tests stand first, so a link that is not connected is never called. Both that case
    // and an unknown path show the message and draw nothing.
    if (l.pathExists == nullptr || l.pathDraw == nullptr || !l.pathExists(path)) {
        Error_Show_Action("Trying to drawn non-existing path.", false);
        return;
    }
    // When the fourth argument is true, the x and y arguments are not read and zeros are passed in
    // their place.
    if (B(args, 3)) {
        l.pathDraw(path, true, 0.0f, 0.0f);
    } else {
        // x is read into a local so that it is converted before y.
        const float x = F(args, 1);
        l.pathDraw(path, false, x, F(args, 2));
    }
}

// ---------------------------------------------------------------------------
// The 2D primitive list

void F_DrawPrimitiveBegin(RValue&, CInstance*, CInstance*, int, RValue* args) { PrimitiveBegin(I(args, 0), -1); }

void F_DrawPrimitiveBeginTexture(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int kind = I(args, 0);
    // The texture argument may be a pointer or an integer handle, so it is not forced through the
    // 32-bit reader I. F_DrawPrimitiveBegin passes -1 in the same place, for no texture.
    PrimitiveBegin(kind, ZRGetPointerOrInt(args, 1));
}

// Closes the list opened by one of the two begin functions; the vertex functions below add to it
// in between.
void F_DrawPrimitiveEnd(RValue&, CInstance*, CInstance*, int, RValue*) { PrimitiveEnd(); }

void F_DrawVertex(RValue&, CInstance*, CInstance*, int, RValue* args) { PrimitiveVertex(F(args, 0), F(args, 1)); }

void F_DrawVertexColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The colour at index 2 and the alpha at index 3 apply to this vertex alone and are passed
    // separately, not packed into one value.
    PrimitiveVertexColour(F(args, 0), F(args, 1), C(args, 2), F(args, 3));
}

void F_DrawVertexTexture(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The position comes first, then the texture coordinates, all four read as floats.
    PrimitiveVertexTexture(F(args, 0), F(args, 1), F(args, 2), F(args, 3));
}

void F_DrawVertexTextureColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Combines the two forms above: position, texture coordinates, then colour at index 4 and
    // alpha at index 5.
    PrimitiveVertexTextureColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), C(args, 4), F(args, 5));
}

// ---------------------------------------------------------------------------
// Registration

// In registration order; a name containing "color" is followed by its
// "colour" twin on the same routine.
const BuiltinEntry kDrawFunctions[] = {
    {"screen_save", F_ScreenSave, 1, 0},
    {"screen_save_part", F_ScreenSavePart, 5, 0},
    {"draw_getpixel", F_DrawGetPixel, 2, 0},
    {"draw_getpixel_ext", F_DrawGetPixelExt, 2, 0},
    {"draw_set_color", F_DrawSetColour, 1, 0},
    {"draw_set_colour", F_DrawSetColour, 1, 0},
    {"draw_set_alpha", F_DrawSetAlpha, 1, 0},
    {"draw_get_color", F_DrawGetColour, 0, 0},
    {"draw_get_colour", F_DrawGetColour, 0, 0},
    {"draw_get_alpha", F_DrawGetAlpha, 0, 0},
    {"make_color", F_MakeColour, 3, 0},
    {"make_colour", F_MakeColour, 3, 0},
    {"make_color_rgb", F_MakeColour, 3, 0},
    {"make_colour_rgb", F_MakeColour, 3, 0},
    {"make_color_hsv", F_MakeColourHSV, 3, 0},
    {"make_colour_hsv", F_MakeColourHSV, 3, 0},
    {"color_get_red", F_ColourGetRed, 1, 0},
    {"colour_get_red", F_ColourGetRed, 1, 0},
    {"color_get_green", F_ColourGetGreen, 1, 0},
    {"colour_get_green", F_ColourGetGreen, 1, 0},
    {"color_get_blue", F_ColourGetBlue, 1, 0},
    {"colour_get_blue", F_ColourGetBlue, 1, 0},
    {"color_get_hue", F_ColourGetHue, 1, 0},
    {"colour_get_hue", F_ColourGetHue, 1, 0},
    {"color_get_saturation", F_ColourGetSaturation, 1, 0},
    {"colour_get_saturation", F_ColourGetSaturation, 1, 0},
    {"color_get_value", F_ColourGetValue, 1, 0},
    {"colour_get_value", F_ColourGetValue, 1, 0},
    {"merge_color", F_MergeColour, 3, 0},
    {"merge_colour", F_MergeColour, 3, 0},
    {"draw_set_blend_mode", F_DrawSetBlendMode, 1, 1},
    {"draw_set_blend_mode_ext", F_DrawSetBlendModeExt, 2, 1},
    {"draw_set_color_write_enable", F_DrawSetColourWriteEnable, 4, 1},
    {"draw_set_colour_write_enable", F_DrawSetColourWriteEnable, 4, 1},
    {"draw_set_alpha_test", F_DrawSetAlphaTest, 1, 0},
    {"draw_get_alpha_test", F_DrawGetAlphaTest, 0, 0},
    {"draw_set_alpha_test_ref_value", F_DrawSetAlphaTestRefValue, 1, 0},
    {"draw_get_alpha_test_ref_value", F_DrawGetAlphaTestRefValue, 0, 0},
    {"draw_clear", F_DrawClear, 1, 0},
    {"draw_clear_alpha", F_DrawClearAlpha, 2, 0},
    {"draw_point", F_DrawPoint, 2, 0},
    {"draw_point_color", F_DrawPointColour, 3, 1},
    {"draw_point_colour", F_DrawPointColour, 3, 1},
    {"draw_line", F_DrawLine, 4, 0},
    {"draw_line_width", F_DrawLineWidth, 5, 0},
    {"draw_line_color", F_DrawLineColour, 6, 1},
    {"draw_line_colour", F_DrawLineColour, 6, 1},
    {"draw_line_width_color", F_DrawLineWidthColour, 7, 1},
    {"draw_line_width_colour", F_DrawLineWidthColour, 7, 1},
    {"draw_rectangle", F_DrawRectangle, 5, 0},
    {"draw_rectangle_color", F_DrawRectangleColour, 9, 1},
    {"draw_rectangle_colour", F_DrawRectangleColour, 9, 1},
    {"draw_roundrect", F_DrawRoundRect, 5, 0},
    {"draw_roundrect_ext", F_DrawRoundRectExt, 7, 0},
    {"draw_roundrect_color", F_DrawRoundRectColour, 7, 1},
    {"draw_roundrect_colour", F_DrawRoundRectColour, 7, 1},
    {"draw_roundrect_color_ext", F_DrawRoundRectColourExt, 9, 1},
    {"draw_roundrect_colour_ext", F_DrawRoundRectColourExt, 9, 1},
    {"draw_triangle", F_DrawTriangle, 7, 0},
    {"draw_triangle_color", F_DrawTriangleColour, 10, 1},
    {"draw_triangle_colour", F_DrawTriangleColour, 10, 1},
    {"draw_circle", F_DrawCircle, 4, 0},
    {"draw_circle_color", F_DrawCircleColour, 6, 1},
    {"draw_circle_colour", F_DrawCircleColour, 6, 1},
    {"draw_ellipse", F_DrawEllipse, 5, 0},
    {"draw_ellipse_color", F_DrawEllipseColour, 7, 1},
    {"draw_ellipse_colour", F_DrawEllipseColour, 7, 1},
    {"draw_arrow", F_DrawArrow, 5, 0},
    {"draw_button", F_DrawButton, 5, 0},
    {"draw_healthbar", F_DrawHealthbar, 11, 0},
    {"draw_set_circle_precision", F_DrawSetCirclePrecision, 1, 1},
    {"draw_path", F_DrawPath, 4, 0},
    {"draw_primitive_begin", F_DrawPrimitiveBegin, 1, 1},
    {"draw_primitive_begin_texture", F_DrawPrimitiveBeginTexture, 2, 1},
    {"draw_primitive_end", F_DrawPrimitiveEnd, 0, 1},
    {"draw_vertex", F_DrawVertex, 2, 1},
    {"draw_vertex_color", F_DrawVertexColour, 4, 1},
    {"draw_vertex_colour", F_DrawVertexColour, 4, 1},
    {"draw_vertex_texture", F_DrawVertexTexture, 4, 1},
    {"draw_vertex_texture_color", F_DrawVertexTextureColour, 6, 1},
    {"draw_vertex_texture_colour", F_DrawVertexTextureColour, 6, 1},
    {"sprite_get_texture", F_SpriteGetTexture, 2, 1},
    {"background_get_texture", F_BackgroundGetTexture, 1, 1},
    {"font_get_texture", F_FontGetTexture, 1, 1},
    {"sprite_get_uvs", F_SpriteGetUVs, 2, 1},
    {"background_get_uvs", F_BackgroundGetUVs, 2, 1},
    {"font_get_uvs", F_FontGetUVs, 2, 1},
    {"texture_exists", F_TextureExists, 1, 1},
    {"texture_get_width", F_TextureGetWidth, 1, 1},
    {"texture_get_height", F_TextureGetHeight, 1, 1},
    {"texture_set_interpolation", F_TextureSetInterpolation, 1, 1},
    {"texture_set_interpolation_ext", F_TextureSetInterpolationExt, 2, 1},
    {"texture_set_repeat", F_TextureSetRepeat, 1, 1},
    {"texture_set_repeat_ext", F_TextureSetRepeatExt, 2, 1},
    {"texture_set_blending", F_TextureSetBlending, 1, 1},
    {"texture_preload", F_TexturePreload, 1, 1},
    {"texture_set_priority", F_TextureSetPriority, 2, 1},
};

}  // namespace

// Must run before a script looks up any of these names. The routines ignore the argument count
// they are given, so the count in each table entry has to cover the highest index its routine
// reads: draw_healthbar reads up to index 10 and is entered with 11. The array is passed without a
// separate length, so a new entry needs no change here.
void InitDrawFunctions()
{
    Function_AddTable(kDrawFunctions);
}
