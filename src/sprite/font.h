// Fonts: 16-bit character codes to glyph rectangles on a texture. Fonts of
// the FONT chunk keep their glyph records and page entry in the file image;
// the default font of text drawing lies on the debug font's texture.
#pragma once
#include <cstdint>

struct ZRTPageEntry;
struct GlyphCache;
struct GlyphCell;

// font_add setting: whether fonts made from files are antialiased.
extern bool g_FontAddAntialias;
// The side of the glyph cache's starting texture: the one stored size that
// font_set_dynamic_texture_size and font_texture_page_size share, 1024 when
// it is 0 or less, at most the device's texture limit.
int32_t Font_DynamicTextureSide();

// In memory as in the FONT chunk: eight signed 16-bit fields, then
// kerningCount pairs {other code, amount}.
struct SFontGlyph {
    int16_t code;
    int16_t x;
    int16_t y;
    int16_t width;
    int16_t height;
    int16_t advance;
    int16_t offset;
    int16_t kerningCount;
};
static_assert(sizeof(SFontGlyph) == 16, "glyph records are 16 bytes in the data");

class CFontQN {
public:
    CFontQN();
    virtual ~CFontQN();
    CFontQN(const CFontQN&) = delete;
    CFontQN& operator=(const CFontQN&) = delete;

    void Clear();
    // Reads the FONT entry at file offset `entry`; false, with a message
    // naming the chunk, when the entry, its page entry or a glyph does not fit.
    bool LoadFromChunk(const uint8_t* file, uint64_t fileSize, uint64_t entry);
    // The default font: `table` holds {x, y, width, height} per code first..last.
    void CreateDefault(const uint8_t* table, int first, int last, int textureId);
    // A font file (save area first, then the bundle) rendered through
    // FreeType into a glyph cache on demand. A file that cannot be loaded
    // leaves a font without glyphs.
    void CreateFromFile(const char* name, int size, bool bold, bool italic, int first, int last);
    // A sprite font over the UTF-8 characters, one sprite frame each.
    void CreateFromSprite(int sprite, const char* characters, bool proportional, int separation);

    // The glyph of the code, else the glyph of U+25AF, else null.
    const SFontGlyph* GetGlyph(int code) const;
    int GetAdvance(int code) const;
    int GetLineHeight() const { return m_lineHeight; }
    int64_t GetTexture() const;
    // Frees the font's own texture and forgets it. The glyph cache of a font
    // loaded from a file keeps its texture: the cache goes with the font.
    void FreeTexture();
    // FreeTexture, then a new texture from the font's own alpha image when it
    // has one and is not a sprite font (white pixels with the image's alpha).
    void InitTexture();
    const char* GetName() const { return m_pName; }
    int GetSize() const { return m_size; }
    bool GetBold() const { return m_bold; }
    bool GetItalic() const { return m_italic; }
    int GetFirst() const { return m_first; }
    int GetLast() const { return m_last; }

    char* m_pName = nullptr;
    int32_t m_size = 12;
    bool m_bold = false;
    bool m_italic = false;
    int32_t m_charset = 0;
    int32_t m_antialias = 0;
    int32_t m_first = 32;
    int32_t m_last = 128;
    int32_t m_sprite = -1;
    int32_t m_imageWidth = 0;
    int32_t m_imageHeight = 0;
    // An 8-bit alpha image of the font's own (width x height bytes), owned;
    // none unless a builder supplies one.
    uint8_t* m_pImage = nullptr;
    int32_t m_imageLength = 0;
    int32_t m_lineHeight = 0;
    int32_t m_textureId = -1;
    ZRTPageEntry* m_pTPE = nullptr;
    bool m_ownsPageEntry = false;
    int32_t m_glyphCount = 0;
    const SFontGlyph** m_glyphs = nullptr;
    SFontGlyph* m_ownedGlyphs = nullptr;
    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
    float m_texelInset = 0.0f;
    uint8_t* m_pFontFile = nullptr;
    int32_t m_fontFileSize = 0;
    GlyphCache* m_pCache = nullptr;
    GlyphCell** m_cells = nullptr;  // per glyph position, the cache cell holding it

private:
    void FreeFreeType();
    // The glyph of the code (else of U+25AF), rendered into the glyph cache when `cache`.
    const SFontGlyph* Lookup(int code, bool cache) const;
    void CacheGlyph(int position) const;
    void CheckDense() const;

    // Whether the glyph codes of m_glyphs run first, first + 1, ... without a
    // gap (then a code's glyph sits at its distance from the first), checked
    // once per glyph array.
    mutable const SFontGlyph* const* m_denseFor = nullptr;
    mutable int32_t m_denseCount = -1;
    mutable bool m_dense = false;
};

// FreeType's library handle; empties the font table.
void Font_InitFreeType();
bool Font_Load(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize);
void Font_FreeAll();
int Font_Count();
bool Font_Exists(int index);
CFontQN* Font_Data(int index);
const char* Font_GetName(int index);
int Font_Find(const char* name);
bool Font_Delete(int index);
int Font_Add(const char* name, int size, bool bold, bool italic, int first, int last);
bool Font_Replace(int index, const char* name, int size, bool bold, bool italic, int first, int last);
int Font_AddSprite(int sprite, int first, bool proportional, int separation);
int Font_AddSpriteExt(int sprite, const char* characters, bool proportional, int separation);
bool Font_ReplaceSprite(int index, int sprite, int first, bool proportional, int separation);
bool Font_ReplaceSpriteExt(int index, int sprite, const char* characters, bool proportional, int separation);
// At graphics start-up: every font's InitTexture.
void Font_InitTextures();
// Every font's FreeTexture; the number of fonts.
int Font_FreeAllTextures();
// Game end and restart: Font_FreeAllTextures, then Font_InitFreeType.
void Font_Reset();
