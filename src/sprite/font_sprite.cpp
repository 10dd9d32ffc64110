// Fonts made from the frames of a sprite: one frame per character, glyph
// width field holding the frame index, advances from the frames' extents.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/memory_manager.h"
#include "foundation/text_utf8.h"
#include "graphics/texture_table.h"
#include "sprite/font.h"
#include "sprite/sprite.h"

namespace {

// A glyph's advance in its 16-bit field: a separation beyond that range stops
// at its end instead of wrapping to the other sign.
int16_t Advance(int width, int separation) {
    // The sum is taken in 64 bits before clamping: width 10 with separation 40000 gives 40010 and
    // is stored as 32767.
    const int64_t a = static_cast<int64_t>(width) + separation;
    return static_cast<int16_t>(std::clamp<int64_t>(a, INT16_MIN, INT16_MAX));
}

}  // namespace

// A missing sprite returns right after Clear, leaving the font without glyphs.
void CFontQN::CreateFromSprite(int sprite, const char* characters, bool proportional, int separation) {
    Clear();
    CSprite* s = Sprite_Exists(sprite) ? Sprite_Data(sprite) : nullptr;
    if (s == nullptr) return;
    m_sprite = sprite;
    std::vector<uint16_t> codes;
    const char* cursor = characters != nullptr ? characters : "";
    while (*cursor != 0) codes.push_back(Utf8Decode(&cursor));
    int count;
    bool addSpace = false;
    // An empty string still gives a usable font: a single space on frame 0.
    if (codes.empty()) {
        codes.push_back(32);
        count = 1;
    } else {
        // Characters beyond the sprite's frame count are dropped, and the search for a space looks
        // only at those kept.
        count = std::min(s->m_numb, static_cast<int>(codes.size()));
        addSpace = std::find(codes.begin(), codes.begin() + count, 32) == codes.begin() + count;
    }
    m_glyphCount = count + (addSpace ? 1 : 0);
    m_ownedGlyphs = static_cast<SFontGlyph*>(MM_ALLOC_CLEAR(static_cast<size_t>(m_glyphCount) * sizeof(SFontGlyph) + 1));
    m_glyphs = static_cast<const SFontGlyph**>(MM_ALLOC(static_cast<size_t>(m_glyphCount) * sizeof(void*) + 1));
    int widest = 0;
    for (int i = 0; i < m_glyphCount; ++i) {
        SFontGlyph& g = m_ownedGlyphs[i];
        const bool appended = i >= count;
        g.code = static_cast<int16_t>(appended ? 32 : codes[static_cast<size_t>(i)]);
        g.width = static_cast<int16_t>(i);
        g.height = static_cast<int16_t>(s->m_height);
        if (proportional) {
            int left = 0, right = s->m_width;
            if (!appended && i < s->m_numb) {
                if (s->m_ppTPE != nullptr && s->m_ppTPE[i] != nullptr) {
                    left = s->m_ppTPE[i]->xOffset;
                    right = left + s->m_ppTPE[i]->cropWidth;
                } else {
                    // The returned bounds array belongs to the caller, hence the MM_FREE once left
                    // and right are read.
                    int32_t* b = s->GetFrameBounds(i);
                    left = b[0];
                    right = b[2];
                    MM_FREE(b);
                }
            }
            g.advance = Advance(right - left, separation);
            // Shifts the glyph back by its empty left margin: a frame cropped to 5..20 with
            // separation 2 gets advance 17 and offset -5.
            g.offset = static_cast<int16_t>(-left);
        } else {
            g.advance = Advance(s->m_width, separation);
        }
        // Spaces do not count here, since the result becomes the advance of the appended space.
        if (!appended && g.code != 32) widest = std::max(widest, static_cast<int>(g.advance));
        m_glyphs[i] = &g;
    }
    // Replaces the advance the loop gave the appended space. The records are still in frame order,
    // so it is the last one.
    if (addSpace) m_ownedGlyphs[m_glyphCount - 1].advance = static_cast<int16_t>(widest);
    // Sorting moves only pointers, and being stable it keeps the earlier frame first when a
    // character occurs twice.
    std::stable_sort(m_glyphs, m_glyphs + m_glyphCount, [](const SFontGlyph* a, const SFontGlyph* b) {
        return static_cast<uint16_t>(a->code) < static_cast<uint16_t>(b->code);
    });
    m_lineHeight = s->m_height;
    // Valid only after the sort, when the lowest code is in front.
    m_first = static_cast<uint16_t>(m_glyphs[0]->code);
    m_last = m_first + m_glyphCount;
}
