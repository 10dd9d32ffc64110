// Text layout and drawing with the current font: the selected font and the
// alignments, splitting UTF-8 text into lines (at breaks, and at spaces when
// a wrapping width is given), measuring, and glyph quads in the vertex batch.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class CFontQN;

void Text_SetFont(int index);
int Text_GetFont();
void Text_SetHalign(int value);
void Text_SetValign(int value);
int Text_GetHalign();
int Text_GetValign();
// The font text operations use: the selected font when it exists, else the
// default font (made on first need).
CFontQN* Text_PrepareFont();
CFontQN* Text_DefaultFont();

// Lines of a text: 16-bit codes, each line zero-terminated in one buffer.
struct TextLines {
    std::vector<uint16_t> codes;
    std::vector<int> starts;  // index of each line's first code
    const uint16_t* Line(size_t i) const { return codes.data() + starts[i]; }
    size_t Count() const { return starts.size(); }
};
// A width below 0 or exactly 10,000,000 means no wrapping.
void Text_SplitLines(const char* text, int width, TextLines* lines);

int Font_GetLineWidth(CFontQN* font, const uint16_t* codes);
int StringWidth(const char* text, int width);
int64_t StringHeight(const char* text, int separation, int width);
void DrawText(const char* text, int separation, int width, float x, float y);
void DrawTextTransformed(const char* text, int separation, int width, float x, float y, float scaleX, float scaleY,
                         float angle);
void DrawTextColour(const char* text, int separation, int width, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                    float x, float y, float alpha);
void DrawTextTransformedColour(const char* text, int separation, int width, uint32_t c1, uint32_t c2, uint32_t c3,
                               uint32_t c4, float x, float y, float scaleX, float scaleY, float angle, float alpha);

// Back to the start: font -1, alignments 0, the draw colour opaque black
// with alpha 255 (game end).
void Text_Reset();
// Forgets the current font and destroys the default one (its next use makes
// it again), then resets as above (release of the graphics state).
void Text_Release();
