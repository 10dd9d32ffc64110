// CFontQN for fonts of the FONT chunk and the default font, glyph lookup with
// its fallback, the FONT reader and the font table.
#include "sprite/font.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/text_utf8.h"
#include "sprite/sprite.h"
#include "graphics/texture_table.h"
#include "foundation/data_bytes.h"

namespace {

// Keeps the game's fonts in a table indexed by font number and finds the glyph for a character
// code. Font_Load fills the table from the FONT chunk, and later additions are appended or put in
// place of an existing entry. Fonts read from the chunk point straight into the file's bytes for
// their glyphs and page entry, so that memory must outlive them, while the default font owns its
// glyphs and page entry. Lookup uses direct indexing when the codes are consecutive and a binary
// search otherwise, with one fallback code for characters that are not there.
CFontQN** s_fonts = nullptr;
// Runs parallel to s_fonts: slot i of both belongs to font i, and each text is a separate
// allocation owned by the table.
char** s_names = nullptr;
int s_count = 0;
// Points into the chunk's payload and is not a copy, so it is never freed, only set to null.
const uint8_t* s_codeTable = nullptr;  // the last 512 bytes of FONT

bool BadFont(const char* what, uint64_t entry) {
    return ReportBadChunk("FONT", "the font at %llu %s", static_cast<unsigned long long>(entry), what);
}

char* CopyText(const char* text) {
    const size_t n = strlen(text);
    char* copy = static_cast<char*>(MM_ALLOC(n + 1));
    memcpy(copy, text, n + 1);
    return copy;
}

}  // namespace

CFontQN::CFontQN() { Clear(); }

CFontQN::~CFontQN() { Clear(); }

// Releases what the font owns and returns the listed fields to their defaults. The constructor
// runs it too, so the pointers and ownership flag it examines need their initial values before the
// constructor's body starts.
void CFontQN::Clear() {
    FreeFreeType();
    MM_FREE(m_pName);
    m_pName = nullptr;
    m_size = 12;
    m_bold = m_italic = false;
    m_first = 32;
    m_last = 128;
    m_sprite = -1;
    m_texelInset = 0.0f;
    m_scaleX = m_scaleY = 1.0f;
    m_lineHeight = 0;
    MM_FREE(m_glyphs);
    m_glyphs = nullptr;
    MM_FREE(m_ownedGlyphs);
    m_ownedGlyphs = nullptr;
    m_glyphCount = 0;
    m_denseFor = nullptr;
    // No glyph count equals -1, so the next lookup checks the codes again even if a new glyph
    // array happens to land at the old address.
    m_denseCount = -1;
    m_dense = false;
    // Only an entry made by CreateDefault is freed. For a chunk font m_pTPE points into the file's
    // bytes, which do not belong to the font. The entry is unregistered before its memory goes, so
    // the registry is not left with a dangling pointer.
    if (m_ownsPageEntry && m_pTPE != nullptr) {
        TexturePageEntries_Unregister(m_pTPE);
        MM_FREE(m_pTPE);
    }
    m_pTPE = nullptr;
    m_ownsPageEntry = false;
    FreeTexture();
    MM_FREE(m_pImage);
    m_pImage = nullptr;
    m_imageLength = 0;
}

// While m_pCache is set, the texture and its id are both left alone. Otherwise the id becomes -1,
// so a second call does not free the same texture twice.
void CFontQN::FreeTexture() {
    if (m_pCache == nullptr && m_textureId >= 0) TextureFree(m_textureId);
    if (m_pCache == nullptr) m_textureId = -1;
}

// Frees the old texture first, so it can be called again after the textures were dropped. Sprite
// fonts and fonts without an image of their own end up with no texture from here.
void CFontQN::InitTexture() {
    FreeTexture();
    if (m_sprite >= 0 || m_pImage == nullptr || m_imageWidth <= 0 || m_imageHeight <= 0) return;
    // The image holds one byte per pixel, so 256 by 128 needs 32768 bytes. The product is formed
    // in 64 bits because two large int sides could overflow.
    if (static_cast<int64_t>(m_imageWidth) * m_imageHeight > m_imageLength) return;
    m_textureId = TextureCreateFromAlpha(m_imageWidth, m_imageHeight, m_pImage);
}

// Reads a 44-byte header followed by a list of glyph offsets, checking each offset against the
// file before using it. On failure the font may be partly filled; Font_Load then deletes it.
bool CFontQN::LoadFromChunk(const uint8_t* file, uint64_t fileSize, uint64_t entry) {
    Clear();
    if (!RangeFits(fileSize, entry, 44)) return BadFont("does not fit the file", entry);
    const uint8_t* e = file + entry;
    const uint32_t display = LoadU32(e + 4);
    if (display != 0) {
        if (!TextFits(file, fileSize, display)) return BadFont("has a name outside the file", entry);
        m_pName = CopyText(reinterpret_cast<const char*>(file + display));
    }
    m_size = static_cast<int32_t>(LoadU32(e + 8));
    m_bold = LoadU32(e + 12) != 0;
    m_italic = LoadU32(e + 16) != 0;
    // Three values are packed here. 0x02010020 gives first code 32 from the low 16 bits, charset 1
    // from the next byte, and antialias 2 - 1 = 1 from the top byte. A zero in either upper byte
    // leaves that field as it was.
    const uint32_t range = LoadU32(e + 20);
    m_first = static_cast<int32_t>(range & 0xFFFF);
    if ((range >> 16) & 0xFF) m_charset = static_cast<int32_t>((range >> 16) & 0xFF);
    if (range >> 24) m_antialias = static_cast<int32_t>(range >> 24) - 1;
    m_last = static_cast<int32_t>(LoadU32(e + 24));
    const uint32_t page = LoadU32(e + 28);
    if (page != 0) {
        if (!RangeFits(fileSize, page, sizeof(ZRTPageEntry))) return BadFont("has a page entry outside the file", entry);
        // The entry is used in place through a cast pointer, so its address has to suit the
        // struct's alignment.
        if (!PageEntryAligned(file + page)) return BadFont("has a misaligned page entry", entry);
        m_pTPE = reinterpret_cast<ZRTPageEntry*>(const_cast<uint8_t*>(file) + page);
        m_imageWidth = m_pTPE->width;
        m_imageHeight = m_pTPE->height;
    }
    // memcpy takes the floats from the byte buffer without needing aligned addresses.
    memcpy(&m_scaleX, e + 32, 4);
    memcpy(&m_scaleY, e + 36, 4);
    const uint32_t count = LoadU32(e + 40);
    // Dividing the remaining bytes by 4 avoids multiplying count, which could overflow. The
    // subtraction cannot wrap, since the header was already found to fit.
    if (count > (fileSize - entry - 44) / 4) return BadFont("lists more glyphs than the file holds", entry);
    // The extra byte keeps the request above zero for a font without glyphs.
    m_glyphs = static_cast<const SFontGlyph**>(MM_ALLOC_CLEAR(static_cast<size_t>(count) * sizeof(void*) + 1));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t g = LoadU32(e + 44 + i * 4);
        // An odd offset is refused because the record has 16-bit fields that are read in place.
        if (g == 0 || !RangeFits(fileSize, g, sizeof(SFontGlyph)) || (g & 1) != 0)
            return BadFont("has a glyph outside the file", entry);
        const auto* glyph = reinterpret_cast<const SFontGlyph*>(file + g);
        const int16_t kerning = glyph->kerningCount;
        // The pairs follow the glyph record directly, 4 bytes each, so three pairs need 12 more
        // bytes. A negative count is rejected before the cast would make it huge.
        if (kerning < 0 || !RangeFits(fileSize, g + sizeof(SFontGlyph), static_cast<uint64_t>(kerning) * 4))
            return BadFont("has kerning pairs outside the file", entry);
        m_glyphs[i] = glyph;
        // Raised only after the glyph passed its checks, so the count never covers an unfilled
        // slot.
        m_glyphCount = static_cast<int32_t>(i + 1);
        if (glyph->height > m_lineHeight) m_lineHeight = glyph->height;
    }
    return true;
}

// Builds a font from a table with four bytes per character: x, y, width and height. Both ends
// count, so first 32 and last 127 give 96 glyphs and need 384 table bytes. The texture must
// already exist; only its id is stored.
void CFontQN::CreateDefault(const uint8_t* table, int first, int last, int textureId) {
    Clear();
    m_pName = CopyText("debug");
    m_size = 10;
    m_antialias = 3;
    m_texelInset = 0.5f;
    m_first = first;
    m_last = last;
    m_glyphCount = last - first + 1;
    // The records live in one owned block and m_glyphs points at each of them, so lookups treat
    // this font just like one from the chunk.
    m_ownedGlyphs = static_cast<SFontGlyph*>(MM_ALLOC_CLEAR(static_cast<size_t>(m_glyphCount) * sizeof(SFontGlyph)));
    m_glyphs = static_cast<const SFontGlyph**>(MM_ALLOC(static_cast<size_t>(m_glyphCount) * sizeof(void*)));
    for (int i = 0; i < m_glyphCount; ++i) {
        SFontGlyph& g = m_ownedGlyphs[i];
        g.code = static_cast<int16_t>(first + i);
        g.x = table[i * 4];
        g.y = table[i * 4 + 1];
        g.width = table[i * 4 + 2];
        g.height = table[i * 4 + 3];
        g.advance = g.width;
        m_glyphs[i] = &g;
        if (g.height > m_lineHeight) m_lineHeight = g.height;
    }
    auto* e = static_cast<ZRTPageEntry*>(MM_ALLOC_CLEAR(sizeof(ZRTPageEntry)));
    e->width = e->cropWidth = e->originalWidth = 256;
    e->height = e->cropHeight = e->originalHeight = 128;
    e->texture = static_cast<int16_t>(textureId);
    // Registered here and unregistered in Clear, which the ownership flag below makes sure of.
    TexturePageEntries_Register(e, 1);
    m_pTPE = e;
    m_ownsPageEntry = true;
    m_imageWidth = 256;
    m_imageHeight = 128;
}

// Finds out whether the codes rise by exactly one, so 32, 33, 34 pass and 32, 34 do not. The
// answer is kept with the array pointer and count it was made for; changing codes inside the same
// array would go unnoticed.
void CFontQN::CheckDense() const {
    m_denseFor = m_glyphs;
    m_denseCount = m_glyphCount;
    m_dense = m_glyphCount > 0;
    if (!m_dense) return;
    // Codes are stored as signed 16-bit values, so the cast is needed for those above 32767, which
    // would otherwise compare as negative.
    const int first = static_cast<uint16_t>(m_glyphs[0]->code);
    for (int i = 1; i < m_glyphCount && m_dense; ++i)
        m_dense = static_cast<uint16_t>(m_glyphs[i]->code) == first + i;
}

const SFontGlyph* CFontQN::GetGlyph(int code) const { return Lookup(code, true); }

// Tries the code itself and then once more with 0x25AF, and returns null if neither is present.
// With cache true, the glyph found is also passed to CacheGlyph when the font has cells.
const SFontGlyph* CFontQN::Lookup(int code, bool cache) const {
    if (m_denseFor != m_glyphs || m_denseCount != m_glyphCount) CheckDense();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_dense) {
            // Consecutive codes: the glyph's position is its distance from the first code.
            const int at = code - static_cast<uint16_t>(m_glyphs[0]->code);
            // With first code 32, code 65 sits at position 33. A code below the first gives a
            // negative position and falls through to the fallback.
            if (at >= 0 && at < m_glyphCount) {
                if (cache && m_cells != nullptr) CacheGlyph(at);
                return m_glyphs[at];
            }
        } else {
            // The search relies on glyphs sorted by rising unsigned code; out of order, it would
            // miss glyphs that exist. An empty font starts with hi = -1 and skips the loop.
            int lo = 0, hi = m_glyphCount - 1;
            while (lo <= hi) {
                const int mid = lo + (hi - lo) / 2;
                const int c = static_cast<uint16_t>(m_glyphs[mid]->code);
                if (c == code) {
                    if (cache && m_cells != nullptr) CacheGlyph(mid);
                    return m_glyphs[mid];
                }
                if (c < code) lo = mid + 1;
                else hi = mid - 1;
            }
        }
        // Stops at once when the fallback itself was the code searched for, as a second round
        // would fail the same way.
        if (code == 0x25AF) return nullptr;
        code = 0x25AF;
    }
    return nullptr;
}

int CFontQN::GetAdvance(int code) const {
    // Measuring needs no pixels: the glyph is not rendered into the cache.
    const SFontGlyph* g = Lookup(code, false);
    return g != nullptr ? g->advance : 0;
}

// The result is either the address of the page entry or a plain texture id, both as a 64-bit
// number; the page entry wins when there is one.
int64_t CFontQN::GetTexture() const {
    return m_pTPE != nullptr ? static_cast<int64_t>(reinterpret_cast<intptr_t>(m_pTPE)) : m_textureId;
}

bool Font_Load(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize) {
    if (size < 4) return ReportBadChunk("FONT", "no slot count");
    const uint32_t count = LoadU32(payload);
    // The size test comes first so that the subtraction cannot wrap. A 528-byte payload leaves 528
    // - 4 - 512 = 12 bytes, room for at most 3 slots.
    if (size < 512 + 4 || count > (size - 4 - 512) / 4)
        return ReportBadChunk("FONT", "%u slots and the code table do not fit the chunk", count);
    // The old table is dropped only after the size checks, so a chunk refused there leaves the
    // current fonts in place. A later failure keeps the fonts read so far in the new table.
    Font_FreeAll();
    s_fonts = static_cast<CFontQN**>(MM_ALLOC_CLEAR(static_cast<size_t>(count) * sizeof(void*) + 1));
    s_names = static_cast<char**>(MM_ALLOC_CLEAR(static_cast<size_t>(count) * sizeof(char*) + 1));
    s_count = static_cast<int>(count);
    s_codeTable = payload + size - 512;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = LoadU32(payload + 4 + i * 4);
        // An empty slot keeps its number and stays null, so the fonts after it are still found
        // under their own index.
        if (entry == 0) continue;
        uint32_t nameOffset;
        if (!ReadU32At(file, fileSize, entry, &nameOffset))
            return ReportBadChunk("FONT", "font %u lies outside the file", i);
        if (nameOffset != 0 && !TextFits(file, fileSize, nameOffset))
            return ReportBadChunk("FONT", "the name of font %u lies outside the file", i);
        auto* f = new CFontQN();
        if (!f->LoadFromChunk(file, fileSize, entry)) {
            delete f;
            return false;
        }
        s_names[i] = CopyText(nameOffset != 0 ? reinterpret_cast<const char*>(file + nameOffset) : "");
        s_fonts[i] = f;
    }
    return true;
}

void Font_InitTextures() {
    for (int i = 0; i < s_count; ++i)
        if (s_fonts[i] != nullptr) s_fonts[i]->InitTexture();
}

// Returns the number of slots, empty ones included, not the number of textures freed.
int Font_FreeAllTextures() {
    for (int i = 0; i < s_count; ++i)
        if (s_fonts[i] != nullptr) s_fonts[i]->FreeTexture();
    return s_count;
}

void Font_FreeAll() {
    for (int i = 0; i < s_count; ++i) {
        delete s_fonts[i];
        MM_FREE(s_names[i]);
    }
    MM_FREE(s_fonts);
    MM_FREE(s_names);
    s_fonts = nullptr;
    s_names = nullptr;
    s_count = 0;
    s_codeTable = nullptr;
}

namespace {

// Takes over the font and gives it the next number, such as 3 with the name __newfont3 when three
// slots exist. Slots emptied by Font_Delete are not reused.
int AppendFont(CFontQN* font) {
    const int index = s_count;
    s_fonts = static_cast<CFontQN**>(MM_REALLOC(s_fonts, static_cast<size_t>(index + 1) * sizeof(void*)));
    s_names = static_cast<char**>(MM_REALLOC(s_names, static_cast<size_t>(index + 1) * sizeof(char*)));
    char name[32];
    snprintf(name, sizeof name, "__newfont%d", index);
    s_fonts[index] = font;
    s_names[index] = CopyText(name);
    s_count = index + 1;
    return index;
}

std::string ConsecutiveCharacters(int sprite, int first) {
    std::string out;
    CSprite* s = Sprite_Data(sprite);
    if (s == nullptr) return out;
    for (int i = 0; i < s->m_numb && first + i <= 0xFFFF; ++i) {
        // Four bytes are enough, as codes up to 0xFFFF take at most three in UTF-8.
        char buf[4];
        char* cursor = buf;
        Utf8Encode(&cursor, static_cast<uint32_t>(first + i));
        out.append(buf, static_cast<size_t>(cursor - buf));
    }
    return out;
}

// The characters first, first + 1, ... of the chunk's code table, one per frame, as UTF-8.
// A game without fonts has no table: its codes are then the characters themselves.
std::string CodeTableCharacters(int sprite, int first) {
    std::string out;
    CSprite* s = Sprite_Data(sprite);
    if (s == nullptr) return out;
    if (s_codeTable == nullptr) return ConsecutiveCharacters(sprite, first);
    // The table's 512 bytes hold 256 two-byte codes, so with first 250 at most six frames get a
    // character.
    for (int i = 0; i < s->m_numb && first + i < 256; ++i) {
        if (first + i < 0) continue;
        char buf[4];
        char* cursor = buf;
        Utf8Encode(&cursor, LoadU16(s_codeTable + (first + i) * 2));
        out.append(buf, static_cast<size_t>(cursor - buf));
    }
    return out;
}

// Takes ownership of font in either case: it goes into the slot or is deleted when the index is
// out of range. A slot emptied by Font_Delete has no name and gets a new one, while an existing
// name is kept.
bool ReplaceWith(int index, CFontQN* font) {
    if (index < 0 || index >= s_count) {
        delete font;
        return false;
    }
    delete s_fonts[index];
    s_fonts[index] = font;
    if (s_names[index] == nullptr) {
        char name[32];
        snprintf(name, sizeof name, "__newfont%d", index);
        s_names[index] = CopyText(name);
    }
    return true;
}

}  // namespace

int Font_Add(const char* name, int size, bool bold, bool italic, int first, int last) {
    auto* f = new CFontQN();
    f->CreateFromFile(name, size, bold, italic, first, last);
    return AppendFont(f);
}

bool Font_Replace(int index, const char* name, int size, bool bold, bool italic, int first, int last) {
    // Checked before the new font is built, so a bad index costs no file loading.
    if (index < 0 || index >= s_count) return false;
    auto* f = new CFontQN();
    f->CreateFromFile(name, size, bold, italic, first, last);
    return ReplaceWith(index, f);
}

int Font_AddSprite(int sprite, int first, bool proportional, int separation) {
    // The temporary string lives until the whole call has returned, so the pointer from c_str()
    // stays valid while the font is built.
    return Font_AddSpriteExt(sprite, CodeTableCharacters(sprite, first).c_str(), proportional, separation);
}

int Font_AddSpriteExt(int sprite, const char* characters, bool proportional, int separation) {
    auto* f = new CFontQN();
    f->CreateFromSprite(sprite, characters, proportional, separation);
    return AppendFont(f);
}

// Characters here are consecutive codes starting at first, whereas Font_AddSprite goes through the
// chunk's code table when there is one.
bool Font_ReplaceSprite(int index, int sprite, int first, bool proportional, int separation) {
    return Font_ReplaceSpriteExt(index, sprite, ConsecutiveCharacters(sprite, first).c_str(), proportional,
                                 separation);
}

bool Font_ReplaceSpriteExt(int index, int sprite, const char* characters, bool proportional, int separation) {
    if (index < 0 || index >= s_count) return false;
    auto* f = new CFontQN();
    f->CreateFromSprite(sprite, characters, proportional, separation);
    return ReplaceWith(index, f);
}

int Font_Count() { return s_count; }
bool Font_Exists(int index) { return index >= 0 && index < s_count && s_fonts[index] != nullptr; }
CFontQN* Font_Data(int index) { return index >= 0 && index < s_count ? s_fonts[index] : nullptr; }
const char* Font_GetName(int index) { return Font_Exists(index) ? s_names[index] : "<undefined>"; }

// Compares names exactly, case included, and returns the lowest index on duplicates. Empty slots
// are skipped before strcmp, as their name can be null.
int Font_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int i = 0; i < s_count; ++i)
        if (s_fonts[i] != nullptr && strcmp(s_names[i], name) == 0) return i;
    return -1;
}

// Empties the slot but leaves s_count alone, so the other fonts keep their numbers. Clearing both
// pointers makes Font_Exists false and keeps Font_FreeAll from freeing them again.
bool Font_Delete(int index) {
    if (!Font_Exists(index)) return false;
    delete s_fonts[index];
    MM_FREE(s_names[index]);
    s_fonts[index] = nullptr;
    s_names[index] = nullptr;
    return true;
}
