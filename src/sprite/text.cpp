// Text state, line splitting, measuring and glyph quads.
#include "sprite/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/debug_font_image.h"
#include "foundation/embedded_resources.h"
#include "foundation/memory_manager.h"
#include "foundation/text_helpers.h"
#include "foundation/text_utf8.h"
#include "graphics/debug_overlay.h"
#include "graphics/gl/gl_device.h"
#include "graphics/image/colour_helpers.h"
#include "graphics/gl/matrices.h"
#include "graphics/texture_table.h"
#include "graphics/textured_quads.h"
#include "graphics/gl/vertex_batch.h"
#include "sprite/font.h"
#include "sprite/sprite.h"
#include "world/header_chunk.h"

namespace {

// Angles reach the drawing functions in degrees, while cos and sin need radians, so each rotated
// form multiplies by this first.
constexpr float kDegToRad = 0.017453292f;
constexpr int kNoWrap = 10000000;
constexpr int kDebugFontItem = 15;

// The index given to Text_SetFont, or -1 when that index named no font. Text_PrepareFont tests it
// again at each use, so a selected font that stops existing gives way to the default without this
// value changing.
int s_fontIndex = -1;
// Both alignments hold 0, 1 or 2: start at the given point, centre on it, or end at it. The draw
// functions below share them.
int s_halign = 0;
int s_valign = 0;
CFontQN* s_current = nullptr;
// Owned here: made by Text_DefaultFont on first need and deleted by Text_Release.
CFontQN* s_default = nullptr;

// Folds any value but 1 and 2 to 0. The draw code relies on this, as it tests for 0 and 1 and
// takes what is left as 2.
int AlignValue(int v) { return v == 2 ? 2 : (v == 1 ? 1 : 0); }

// The texture a font's glyphs lie on, with its texel size.
struct GlyphTexture {
    GLTexture* gl = nullptr;
    // Multipliers that turn pixel positions on the texture into texture coordinates.
    float tw = 0, th = 0;
    float ex = 0, ey = 0;  // the page entry's position on the texture
    // True when the font has a page entry. GlyphQuad widens the sampled area by the inset only in
    // that case.
    bool entry = false;
};

// Prefers the page entry's texture over the font's own. Without an entry, ex and ey stay 0, so
// glyph positions count from the texture's corner. On false, out is left untouched and the callers
// draw nothing.
bool FontTexture(const CFontQN* font, GlyphTexture* out) {
    const int id = font->m_pTPE != nullptr ? font->m_pTPE->texture : font->m_textureId;
    TexturePage* page = TextureGetPage(id);
    if (page == nullptr) return false;
    out->gl = TextureGetGL(id);
    out->tw = page->texelWidth;
    out->th = page->texelHeight;
    if (font->m_pTPE != nullptr) {
        out->entry = true;
        out->ex = font->m_pTPE->x;
        out->ey = font->m_pTPE->y;
    }
    return true;
}

// Replaces the top byte of the colour with alpha scaled to 0..255 and keeps the low 24 bits. Alpha
// 0.5 gives 127.5, cut to 127. Clamping before the cast keeps out-of-range floats from being
// converted to int.
uint32_t VertexColour(uint32_t colour, float alpha) {
    float a = alpha * 255.0f;
    int ai = a >= 255.0f ? 255 : (a > 0.0f ? static_cast<int>(a) : 0);
    return (colour & 0xFFFFFFu) | static_cast<uint32_t>(ai) << 24;
}

// One glyph quad from its four corners (top-left, top-right, bottom-right,
// bottom-left). False when the batch gives no room.
bool GlyphQuad(const GlyphTexture& t, const SFontGlyph* g, float inset, const float (*corner)[2], uint32_t colour) {
    // The loop below writes exactly the six vertices asked for here, so the two counts must change
    // together.
    auto* v = static_cast<GRVertex24*>(GR_AllocVerts(4, t.gl, 24, 6));
    if (v == nullptr) return false;
    const float i = t.entry ? inset : 0.0f;
    // Glyph positions are relative to the page entry. With an entry at 100, a glyph at 10 of width
    // 8 and no inset, the quad samples from 110 to 118 texels, each times tw.
    const float u0 = (t.ex + g->x - i) * t.tw, u1 = (t.ex + g->x + g->width + i) * t.tw;
    const float v0 = (t.ey + g->y - i) * t.th, v1 = (t.ey + g->y + g->height + i) * t.th;
    const float uv[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    // Two triangles that share the diagonal from top-left to bottom-right.
    const int order[6] = {0, 1, 2, 2, 3, 0};
    const bool ids = GR_GetCornerIdsEnabled();
    const float z = GetDepth();
    for (int k = 0; k < 6; ++k) {
        const int c = order[k];
        v[k].x = corner[c][0];
        v[k].y = corner[c][1];
        v[k].z = z;
        // The corner number c is passed, not the vertex number k, so the two vertices on a shared
        // corner get the same id.
        v[k].colour = ids ? GR_CornerIdColour(colour, c) : colour;
        v[k].u = uv[c][0];
        v[k].v = uv[c][1];
    }
    return true;
}

// Gradient lines of sprite fonts: every glyph but the space as a frame of the sprite.
bool SpriteFontLine(CFontQN* font, const uint16_t* codes, const uint32_t* colours, float x, float y, float sx,
                    float sy, float angle, float alpha) {
    // False tells DrawLineGradient that this is not a sprite font and that it must draw the line
    // itself.
    if (font->m_sprite < 0) return false;
    CSprite* sprite = Sprite_Exists(font->m_sprite) ? Sprite_Data(font->m_sprite) : nullptr;
    // True although nothing is drawn: the font is a sprite font whose sprite is gone, and the
    // caller must not go on to the texture path.
    if (sprite == nullptr) return true;
    const float th = angle * kDegToRad, c = std::cos(th), s = std::sin(th);
    for (; *codes != 0; ++codes) {
        const SFontGlyph* g = font->GetGlyph(*codes);
        if (g == nullptr) continue;
        // The pen moves along (cos, -sin): y grows downward, so a positive angle turns the
        // baseline upward on screen.
        const float px = x + static_cast<float>(g->offset) * sx * c, py = y - static_cast<float>(g->offset) * sx * s;
        // In sprite fonts g->width holds the frame number to draw, not a width. The four colours
        // go to each glyph whole, where texture fonts spread them over the line.
        if (g->code != 32)
            sprite->DrawGeneral(g->width, colours[0], colours[1], colours[2], colours[3], 0, 0,
                                static_cast<float>(sprite->m_width), static_cast<float>(sprite->m_height), px, py, sx,
                                sy, angle, alpha);
        x += static_cast<float>(g->advance) * sx * c;
        y -= static_cast<float>(g->advance) * sx * s;
    }
    return true;
}

// Draws one zero-terminated line without rotation, as sprite frames or as textured quads. A code
// without a glyph is skipped and does not move the pen.
void DrawLine(CFontQN* font, const uint16_t* codes, uint32_t colour, float x, float y, float alpha, float sx,
              float sy) {
    if (font->m_sprite >= 0) {
        CSprite* sprite = Sprite_Exists(font->m_sprite) ? Sprite_Data(font->m_sprite) : nullptr;
        for (; sprite != nullptr && *codes != 0; ++codes) {
            const SFontGlyph* g = font->GetGlyph(*codes);
            if (g == nullptr) continue;
            if (g->code != 32) sprite->Draw(g->width, colour, x + static_cast<float>(g->offset) * sx, y, sx, sy, 0, alpha);
            x += static_cast<float>(g->advance) * sx;
        }
        return;
    }
    GlyphTexture t;
    if (!FontTexture(font, &t)) return;
    const uint32_t col = VertexColour(colour, alpha);
    const float i = font->m_texelInset;
    for (; *codes != 0; ++codes) {
        const SFontGlyph* g = font->GetGlyph(*codes);
        if (g == nullptr) continue;
        const float left = x + static_cast<float>(g->offset) * sx;
        // The quad grows by the inset on each side after scaling. With left 102, width 8, sx 2 and
        // inset 0.5 it spans 101.5 to 118.5.
        const float right = left + static_cast<float>(g->width) * sx + i;
        const float bottom = y + static_cast<float>(g->height) * sy + i;
        const float corner[4][2] = {{left - i, y - i}, {right, y - i}, {right, bottom}, {left - i, bottom}};
        // No room in the batch ends the line here; the glyphs left are not drawn.
        if (!GlyphQuad(t, g, i, corner, col)) return;
        // The pen moves by the advance alone, so offset and inset shift a glyph without adding up
        // along the line.
        x += static_cast<float>(g->advance) * sx;
    }
}

void DrawLineRotated(CFontQN* font, const uint16_t* codes, uint32_t colour, float x, float y, float sx, float sy,
                     float angle, float alpha) {
    // Angles this near zero take the unrotated path, which needs no trigonometry.
    if (std::fabs(angle) < 0.001f) {
        DrawLine(font, codes, colour, x, y, alpha, sx, sy);
        return;
    }
    if (font->m_sprite >= 0) {
        CSprite* sprite = Sprite_Exists(font->m_sprite) ? Sprite_Data(font->m_sprite) : nullptr;
        const float th = angle * kDegToRad, c = std::cos(th), s = std::sin(th);
        for (; sprite != nullptr && *codes != 0; ++codes) {
            const SFontGlyph* g = font->GetGlyph(*codes);
            if (g == nullptr) continue;
            const float px = x + static_cast<float>(g->offset) * sx * c, py = y - static_cast<float>(g->offset) * sx * s;
            if (g->code != 32) sprite->Draw(g->width, colour, px, py, sx, sy, angle, alpha);
            x += static_cast<float>(g->advance) * sx * c;
            y -= static_cast<float>(g->advance) * sx * s;
        }
        return;
    }
    GlyphTexture t;
    if (!FontTexture(font, &t)) return;
    const uint32_t col = VertexColour(colour, alpha);
    const float i = font->m_texelInset;
    const float th = angle * kDegToRad, c = std::cos(th), s = std::sin(th);
    for (; *codes != 0; ++codes) {
        const SFontGlyph* g = font->GetGlyph(*codes);
        if (g == nullptr) continue;
        const float px = x + static_cast<float>(g->offset) * sx * c, py = y - static_cast<float>(g->offset) * sx * s;
        // (wx, wy) is the glyph's width along the baseline and (hx, hy) its height at right angles
        // to it. At 90 degrees the width points straight up and the height points right.
        const float wx = static_cast<float>(g->width) * sx * c, wy = -static_cast<float>(g->width) * sx * s;
        const float hx = static_cast<float>(g->height) * sy * s, hy = static_cast<float>(g->height) * sy * c;
        const float corner[4][2] = {{px - i, py - i},
                                    {px + wx - i, py + wy - i},
                                    {px + wx + hx + i, py + wy + hy + i},
                                    {px + hx + i, py + hy + i}};
        if (!GlyphQuad(t, g, i, corner, col)) return;
        x += static_cast<float>(g->advance) * sx * c;
        y -= static_cast<float>(g->advance) * sx * s;
    }
}

// Draws a line with c[0] to c[3] at its top-left, top-right, bottom-right and bottom-left corners.
// Texture fonts blend the colours across the whole line, so each glyph takes its own slice.
void DrawLineGradient(CFontQN* font, const uint16_t* codes, const uint32_t* c, float x, float y, float sx, float sy,
                      float angle, float alpha) {
    if (SpriteFontLine(font, codes, c, x, y, sx, sy, angle, alpha)) return;
    const int total = Font_GetLineWidth(font, codes);
    const float th = angle * kDegToRad, cs = std::cos(th), sn = std::sin(th);
    int64_t before = 0;
    for (; *codes != 0; ++codes) {
        const SFontGlyph* g = font->GetGlyph(*codes);
        if (g == nullptr) continue;
        // The fraction of the line's width before this glyph; t1 is the fraction after it. With
        // advances 10 and 30 the first glyph covers 0 to 0.25 and the second 0.25 to 1, so
        // neighbours meet in the same colour. A zero total would divide by zero, hence the test.
        const double t0 = total != 0 ? static_cast<double>(before) / total : 0.0;
        before += g->advance;
        const double t1 = total != 0 ? static_cast<double>(before) / total : 0.0;
        const uint32_t tl = MergeColour(c[0], c[1], t0), tr = MergeColour(c[0], c[1], t1);
        // The bottom edge runs from c[3] on the left to c[2] on the right, as the corners are
        // numbered round the line.
        const uint32_t br = MergeColour(c[3], c[2], t1), bl = MergeColour(c[3], c[2], t0);
        const float gx = x + static_cast<float>(g->offset) * sx * cs, gy = y - static_cast<float>(g->offset) * sx * sn;
        // The quad functions take the angle in radians (th), unlike the sprite draws, which are
        // given degrees.
        if (font->m_pTPE != nullptr)
            DrawPageEntryGeneral(font->m_pTPE, tl, tr, br, bl, g->x, g->y, g->width, g->height, gx, gy, sx, sy, th,
                                 alpha);
        else
            DrawTexturedQuadGeneral(font->m_textureId, tl, tr, br, bl, g->x, g->y, g->width, g->height, gx, gy, sx,
                                    sy, th, alpha);
        x += static_cast<float>(g->advance) * sx * cs;
        y -= static_cast<float>(g->advance) * sx * sn;
    }
}

}  // namespace

void Text_SetFont(int index) {
    if (Font_Exists(index)) {
        s_fontIndex = index;
    } else {
        // Makes the default font now if it is not there yet, rather than at the first text
        // operation.
        Text_DefaultFont();
        s_fontIndex = -1;
    }
}

int Text_GetFont() { return s_fontIndex; }
void Text_SetHalign(int value) { s_halign = AlignValue(value); }
void Text_SetValign(int value) { s_valign = AlignValue(value); }
int Text_GetHalign() { return s_halign; }
int Text_GetValign() { return s_valign; }

CFontQN* Text_DefaultFont() {
    if (s_default == nullptr) {
        // No data for the item means the resource table is not set up yet, so it is set up before
        // the texture is made from it.
        if (EmbeddedResources_GetData(kDebugFontItem) == nullptr)
            EmbeddedResources_Init(EmbeddedResources_ProgramTable());
        const int id = TextureCreateFromGL(EmbeddedResourceTexture(kDebugFontItem), 256, 128);
        s_default = new CFontQN();
        s_default->CreateDefault(kDebugFontGlyphs, kDebugFontFirstCode, kDebugFontLastCode, id);
    }
    return s_default;
}

// Chooses the font afresh for each operation. Measuring, wrapping and drawing all come through
// here, so they agree on the font as long as the selection stays the same.
CFontQN* Text_PrepareFont() {
    s_current = Font_Exists(s_fontIndex) ? Font_Data(s_fontIndex) : Text_DefaultFont();
    return s_current;
}

namespace {

// Ends the line that starts at `s` at `p` (the code there, a line end, a
// space or the text's end, becomes 0) and answers where the next line starts:
// past the end, or past a CR LF or LF CR pair, which counts as one break.
int CloseLine(std::vector<uint16_t>& codes, int count, int s, int p, TextLines* lines) {
    // Kept before the 0 overwrites it, because the pair test below needs to know which line end
    // stood here.
    const uint16_t end = codes[p];
    codes[p] = 0;
    lines->starts.push_back(s);
    int next = p + 1;
    // Only unlike codes pair up: CR LF is one break, while LF LF is two and leaves an empty line
    // between.
    if (next < count && ((end == 10 && codes[next] == 13) || (end == 13 && codes[next] == 10))) ++next;
    return next;
}

// The first line's top for the vertical alignment of `count` lines `sep`
// apart, in 64 bits: a separation near the int limit times the lines must
// not wrap.
float AlignedTop(float y, int count, int sep) {
    const int64_t block = static_cast<int64_t>(count) * sep;
    if (s_valign == 1) return y - static_cast<float>(block / 2);
    if (s_valign == 2) return y - static_cast<float>(block);
    return y;
}

}  // namespace

// Fills lines with 16-bit codes and the start of each line. Breaks are made in place by writing
// zeros over line ends and spaces, so a line is an index into one shared buffer. Null or empty
// text gives no lines.
void Text_SplitLines(const char* text, int width, TextLines* lines) {
    lines->codes.clear();
    lines->starts.clear();
    if (text == nullptr) return;
    const size_t len = strlen(text);
    // A private copy, as turning '#' into line breaks rewrites the text.
    char* copy = static_cast<char*>(MM_ALLOC(len + 1));
    memcpy(copy, text, len + 1);
    // '#' breaks lines only in data of the older format.
    const int n = g_NewRuntime ? Utf8Length(copy) : HashToNewlineInPlace(copy);
    std::vector<uint16_t>& codes = lines->codes;
    codes.reserve(static_cast<size_t>(n) + 1);
    const char* cursor = copy;
    for (int k = 0; k < n && *cursor != 0; ++k) codes.push_back(Utf8Decode(&cursor));
    MM_FREE(copy);
    const int count = static_cast<int>(codes.size());
    // The closing zero is not part of count. It ends the last line and lets the code at index
    // count be read or overwritten.
    codes.push_back(0);
    if (count == 0) return;

    // Without wrapping only CR and LF break lines. A break at the very end adds no empty line: "A"
    // and LF give one line, since the loop stops once s reaches count.
    if (width < 0 || width == kNoWrap) {
        int s = 0;
        while (s < count) {
            int p = s;
            while (p < count && codes[p] != 10 && codes[p] != 13) ++p;
            if (p >= count) {
                lines->starts.push_back(s);
                break;
            }
            s = CloseLine(codes, count, s, p, lines);
        }
        return;
    }
    CFontQN* font = Text_PrepareFont();
    // Wrapped text breaks at the same line ends as text that is not.
    auto lineEnd = [](uint16_t c) { return c == 10 || c == 13; };
    int s = 0;
    while (s < count) {
        // Spaces at the front are stepped over before measuring, so they add nothing to the sum,
        // but the line still starts at s and keeps them.
        int p = s;
        while (p < count && codes[p] == 32) ++p;
        // Spaces to the end make no line: stop here rather than step over them one at a time.
        if (p >= count) break;
        if (width > 0) {
            int sum = 0;
            while (!lineEnd(codes[p])) {
                sum += font->GetAdvance(codes[p]);
                ++p;
                // Stops once the sum reaches the width. With advances of 10 and width 35 that is
                // after four codes, and the step back below leaves three. At width 30 three codes
                // fit exactly and all stay.
                if (p >= count || sum >= width) break;
            }
            if (sum > width) --p;
        }
        // A line end right after the text that fits closes the line itself, so a full line
        // followed by LF gives one break and not two.
        if (p < count && lineEnd(codes[p])) {
            s = CloseLine(codes, count, s, p, lines);
            continue;
        }
        // No progress from s ends the split. With width 0 nothing is measured, so text that starts
        // with an ordinary character stops here and gives no line.
        if (p == s) break;
        // The cut falls inside a word, so go back to the last space. With advances of 10 and width
        // 55, "one two" first stops at the w, goes back to the space and gives "one" and "two".
        // With no space since s, p becomes s to mark a word too wide for the line.
        if (p < count && codes[p] != 32) {
            int q = p - 1;
            while (q >= s && codes[q] != 32) --q;
            p = q >= s ? q : s;
        }
        // Spaces before the break are trimmed, so they do not count when the line is measured for
        // alignment.
        if (p > s) {
            while (p > s && codes[p - 1] == 32) --p;
        } else {
            // A word wider than the line goes whole, up to a space or the line's end.
            p = s;
            while (p < count && codes[p] != 32 && !lineEnd(codes[p])) ++p;
        }
        if (p > s) {
            s = CloseLine(codes, count, s, p, lines);
        } else {
            // Spaces before a word wider than the line make no line: pass over
            // them together (one at a time rescanned them all for each).
            do ++s;
            while (s < count && codes[s] == 32);
        }
    }
}

int Font_GetLineWidth(CFontQN* font, const uint16_t* codes) {
    // Summed in 64 bits and held to the int range: many wide advances must not wrap the sign.
    int64_t w = 0;
    for (; *codes != 0; ++codes) w += font->GetAdvance(*codes);
    return static_cast<int>(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX));
}

// Gives the widest line as a sum of advances, without the font's scale; 0 when there are no lines.
int StringWidth(const char* text, int width) {
    CFontQN* font = Text_PrepareFont();
    TextLines lines;
    Text_SplitLines(text, width, &lines);
    int best = 0;
    for (size_t i = 0; i < lines.Count(); ++i) {
        const int w = Font_GetLineWidth(font, lines.Line(i));
        if (w > best) best = w;
    }
    return best;
}

// One line height plus a separation for each further line: height 16, separation 20 and three
// lines give 56. A negative separation stands for the line height.
int64_t StringHeight(const char* text, int separation, int width) {
    CFontQN* font = Text_PrepareFont();
    TextLines lines;
    Text_SplitLines(text, width, &lines);
    // Count is unsigned, so taking 1 from zero lines would wrap to a huge number.
    if (lines.Count() == 0) return 0;
    const int64_t sep = separation < 0 ? font->GetLineHeight() : separation;
    return font->GetLineHeight() + sep * static_cast<int64_t>(lines.Count() - 1);
}

void DrawText(const char* text, int separation, int width, float x, float y) {
    DebugTimingBegin(0xFFFF00, "Text");
    CFontQN* font = Text_PrepareFont();
    TextLines lines;
    Text_SplitLines(text, width, &lines);
    const int sep = separation < 0 ? font->GetLineHeight() : separation;
    const int count = static_cast<int>(lines.Count());
    y = AlignedTop(y, count, sep);
    const uint32_t colour = DrawGetColour();
    const float alpha = DrawGetAlpha();
    for (int i = 0; i < count; ++i) {
        const uint16_t* line = lines.Line(static_cast<size_t>(i));
        int offset = 0;
        if (s_halign != 0) {
            const int w = Font_GetLineWidth(font, line);
            // Whole-number halving keeps the shift free of fractions: a width of 25 moves the line
            // left by 12.
            offset = s_halign == 1 ? -(w / 2) : -w;
        }
        DrawLine(font, line, colour, x + static_cast<float>(offset), y, alpha, font->m_scaleX, font->m_scaleY);
        y += static_cast<float>(sep);
    }
    DebugTimingEnd();
}

namespace {

// The transformed forms: lines stepped along the rotated vertical, aligned along the baseline.
template <typename Draw>
void TransformedLines(const char* text, int separation, int width, float x, float y, float scaleX, float scaleY,
                      float angle, Draw draw) {
    CFontQN* font = Text_PrepareFont();
    TextLines lines;
    Text_SplitLines(text, width, &lines);
    const int sep = separation < 0 ? font->GetLineHeight() : separation;
    const int count = static_cast<int>(lines.Count());
    const float th = angle * kDegToRad, c = std::cos(th), s = std::sin(th);
    // The step from one line to the next, at right angles to the baseline: straight down at 0
    // degrees, to the right at 90.
    const float stepX = static_cast<float>(sep) * scaleY * s, stepY = static_cast<float>(sep) * scaleY * c;
    // Alignment moves the start back along that same step, by all lines or by half of them, so the
    // block turns about the given point.
    if (s_valign == 2) {
        x -= static_cast<float>(count) * stepX;
        y -= static_cast<float>(count) * stepY;
    } else if (s_valign == 1) {
        x -= static_cast<float>(count) * 0.5f * stepX;
        y -= static_cast<float>(count) * 0.5f * stepY;
    }
    for (int i = 0; i < count; ++i) {
        const uint16_t* line = lines.Line(static_cast<size_t>(i));
        float u = 0.0f;
        if (s_halign != 0) {
            const float w = static_cast<float>(Font_GetLineWidth(font, line));
            // The shift along the baseline, scaled like the glyphs. Centring a width of 40 at
            // scaleX 2 gives -40, which the draw call below turns into x and y.
            u = s_halign == 1 ? -w * 0.5f * scaleX : -w * scaleX;
        }
        draw(font, line, x + u * c, y - u * s);
        x += stepX;
        y += stepY;
    }
}

}  // namespace

void DrawTextTransformed(const char* text, int separation, int width, float x, float y, float scaleX, float scaleY,
                         float angle) {
    DebugTimingBegin(0xFFFF00, "Text");
    const uint32_t colour = DrawGetColour();
    const float alpha = DrawGetAlpha();
    TransformedLines(text, separation, width, x, y, scaleX, scaleY, angle,
                     [&](CFontQN* font, const uint16_t* line, float lx, float ly) {
                         DrawLineRotated(font, line, colour, lx, ly, scaleX, scaleY, angle, alpha);
                     });
    DebugTimingEnd();
}

// Takes its colours and alpha from the arguments, not from the draw state. The gradient starts
// anew on each line rather than running over the whole block.
void DrawTextColour(const char* text, int separation, int width, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                    float x, float y, float alpha) {
    CFontQN* font = Text_PrepareFont();
    TextLines lines;
    Text_SplitLines(text, width, &lines);
    const int sep = separation < 0 ? font->GetLineHeight() : separation;
    const int count = static_cast<int>(lines.Count());
    y = AlignedTop(y, count, sep);
    const uint32_t colours[4] = {c1, c2, c3, c4};
    for (int i = 0; i < count; ++i) {
        const uint16_t* line = lines.Line(static_cast<size_t>(i));
        int offset = 0;
        if (s_halign != 0) {
            const int w = Font_GetLineWidth(font, line);
            offset = s_halign == 1 ? -(w / 2) : -w;
        }
        DrawLineGradient(font, line, colours, x + static_cast<float>(offset), y, font->m_scaleX, font->m_scaleY, 0.0f,
                         alpha);
        y += static_cast<float>(sep);
    }
}

void DrawTextTransformedColour(const char* text, int separation, int width, uint32_t c1, uint32_t c2, uint32_t c3,
                               uint32_t c4, float x, float y, float scaleX, float scaleY, float angle, float alpha) {
    const uint32_t colours[4] = {c1, c2, c3, c4};
    TransformedLines(text, separation, width, x, y, scaleX, scaleY, angle,
                     [&](CFontQN* font, const uint16_t* line, float lx, float ly) {
                         DrawLineGradient(font, line, colours, lx, ly, scaleX, scaleY, angle, alpha);
                     });
}

void Text_Reset() {
    s_fontIndex = -1;
    s_halign = 0;
    s_valign = 0;
    DrawColourReset();
}

void Text_Release() {
    // Cleared before the delete because it may point at the default font.
    s_current = nullptr;
    delete s_default;
    // Must become null, since Text_DefaultFont makes a new font only when it finds null here.
    s_default = nullptr;
    Text_Reset();
}
