// CBackground, the BGND reader and the background table.
#include "sprite/background.h"

#include <cstring>

#include "foundation/memory_manager.h"
#include "graphics/texture_table.h"
#include "graphics/textured_quads.h"
#include "runner/data_bytes.h"
#include "runner/header_chunk.h"

namespace {

CBackground** s_backgrounds = nullptr;
char** s_names = nullptr;
int s_count = 0;

constexpr float kDegToRad = 0.017453292f;

bool BadBackground(const char* what, uint64_t entry) {
    return ReportBadChunk("BGND", "the background at %llu %s", static_cast<unsigned long long>(entry), what);
}

}  // namespace

CBackground::~CBackground() { Clear(); }

void CBackground::Clear() {
    m_width = m_height = 0;
    m_transparent = m_smooth = m_preload = false;
    if (m_ownsPageEntry && m_pTPE != nullptr) {
        TexturePageEntries_Unregister(m_pTPE);
        MM_FREE(m_pTPE);
    }
    m_pTPE = nullptr;
    m_ownsPageEntry = false;
    if (m_textureId >= 0) TextureFree(m_textureId);
    m_textureId = -1;
    m_tileWidth = m_tileHeight = m_borderX = m_borderY = 0;
    m_columns = 0;
    m_framesPerTile = m_tileCount = 0;
    m_frameTime = 0;
    m_pTileIds = nullptr;
}

bool CBackground::LoadFromChunk(const uint8_t* file, uint64_t fileSize, uint64_t entry) {
    Clear();
    if (!RangeFits(fileSize, entry, 24)) return BadBackground("does not fit the file", entry);
    const uint8_t* e = file + entry;
    m_transparent = LoadU32(e + 4) != 0;
    m_smooth = LoadU32(e + 8) != 0;
    m_preload = LoadU32(e + 12) != 0;
    const uint32_t page = LoadU32(e + 16);
    if (page != 0) {
        if (!RangeFits(fileSize, page, sizeof(ZRTPageEntry))) return BadBackground("has a page entry outside the file", entry);
        m_pTPE = reinterpret_cast<ZRTPageEntry*>(const_cast<uint8_t*>(file) + page);
        m_width = m_pTPE->originalWidth;
        m_height = m_pTPE->originalHeight;
    }
    const int32_t version = static_cast<int32_t>(LoadU32(e + 20));
    if (!g_NewRuntime || version < 2) return true;
    if (!RangeFits(fileSize, entry, 64)) return BadBackground("has tile-set data outside the file", entry);
    m_tileWidth = static_cast<int32_t>(LoadU32(e + 24));
    m_tileHeight = static_cast<int32_t>(LoadU32(e + 28));
    m_borderX = static_cast<int32_t>(LoadU32(e + 32));
    m_borderY = static_cast<int32_t>(LoadU32(e + 36));
    m_columns = LoadU32(e + 40);
    m_framesPerTile = static_cast<int32_t>(LoadU32(e + 44));
    m_tileCount = static_cast<int32_t>(LoadU32(e + 48));
    m_frameTime = static_cast<int64_t>(LoadU32(e + 56) | static_cast<uint64_t>(LoadU32(e + 60)) << 32);
    if (m_framesPerTile < 0 || m_tileCount < 0) return BadBackground("has a negative tile count", entry);
    const uint64_t ids = static_cast<uint64_t>(m_tileCount) * static_cast<uint64_t>(m_framesPerTile);
    if (ids > (fileSize - entry - 64) / 4) return BadBackground("lists more tile ids than the file holds", entry);
    m_pTileIds = reinterpret_cast<const uint32_t*>(file + entry + 64);
    return true;
}

int64_t CBackground::GetTexture() const {
    return m_pTPE != nullptr ? static_cast<int64_t>(reinterpret_cast<intptr_t>(m_pTPE)) : m_textureId;
}

void CBackground::Draw(float x, float y) {
    if (m_pTPE != nullptr) DrawPageEntry(m_pTPE, x, y);
    else DrawTexturedQuad(m_textureId, x, y);
}

void CBackground::DrawExt(uint32_t colour, float x, float y, float scaleX, float scaleY, float angle, float alpha) {
    if (m_pTPE != nullptr) DrawPageEntryExt(m_pTPE, colour, 0, 0, x, y, scaleX, scaleY, angle * kDegToRad, alpha);
    else DrawTexturedQuadExt(m_textureId, colour, 0, 0, x, y, scaleX, scaleY, angle * kDegToRad, alpha);
}

void CBackground::DrawStretched(uint32_t colour, float x, float y, float w, float h, float alpha) {
    if (!(w > 0.0f) || !(h > 0.0f) || m_width <= 0 || m_height <= 0) return;
    const float sx = w / static_cast<float>(m_width), sy = h / static_cast<float>(m_height);
    if (m_pTPE != nullptr) DrawPageEntryExt(m_pTPE, colour, 0, 0, x, y, sx, sy, 0, alpha);
    else DrawTexturedQuadExt(m_textureId, colour, 0, 0, x, y, sx, sy, 0, alpha);
}

void CBackground::DrawPart(uint32_t colour, float left, float top, float w, float h, float x, float y, float scaleX,
                           float scaleY, float alpha) {
    if (m_pTPE != nullptr) DrawPageEntryPartExt(m_pTPE, colour, left, top, w, h, x, y, scaleX, scaleY, 0, alpha);
    else DrawTexturedQuadPartExt(m_textureId, colour, left, top, w, h, x, y, scaleX, scaleY, 0, alpha);
}

void CBackground::DrawGeneral(uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float left, float top, float w,
                              float h, float x, float y, float scaleX, float scaleY, float angle, float alpha) {
    if (m_pTPE != nullptr)
        DrawPageEntryGeneral(m_pTPE, c1, c2, c3, c4, left, top, w, h, x, y, scaleX, scaleY, angle * kDegToRad, alpha);
    else
        DrawTexturedQuadGeneral(m_textureId, c1, c2, c3, c4, left, top, w, h, x, y, scaleX, scaleY, angle * kDegToRad,
                                alpha);
}

void CBackground::DrawTiled(bool across, bool down, uint32_t colour, float x, float y, float scaleX, float scaleY,
                            float areaLeft, float areaTop, float areaWidth, float areaHeight, float alpha) {
    if (m_pTPE != nullptr) DrawPageEntryTiled(m_pTPE, across, down, colour, 0, 0, x, y, scaleX, scaleY, alpha);
    else
        DrawTexturedQuadTiled(m_textureId, across, down, colour, 0, 0, x, y, scaleX, scaleY, areaLeft, areaTop,
                              areaWidth, areaHeight, alpha);
}

bool Background_Load(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize) {
    if (size < 4) return ReportBadChunk("BGND", "no slot count");
    const uint32_t count = LoadU32(payload);
    if (count > (size - 4) / 4) return ReportBadChunk("BGND", "%u slots do not fit the chunk", count);
    Background_FreeAll();
    s_backgrounds = static_cast<CBackground**>(MM_ALLOC_CLEAR(static_cast<size_t>(count) * sizeof(void*) + 1));
    s_names = static_cast<char**>(MM_ALLOC_CLEAR(static_cast<size_t>(count) * sizeof(char*) + 1));
    s_count = static_cast<int>(count);
    const uint64_t limit = TextLimit(file, fileSize);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = LoadU32(payload + 4 + i * 4);
        if (entry == 0) continue;
        uint32_t nameOffset;
        if (!ReadU32At(file, fileSize, entry, &nameOffset))
            return ReportBadChunk("BGND", "background %u lies outside the file", i);
        if (nameOffset != 0 && nameOffset >= limit)
            return ReportBadChunk("BGND", "the name of background %u lies outside the file", i);
        auto* b = new CBackground();
        if (!b->LoadFromChunk(file, fileSize, entry)) {
            delete b;
            return false;
        }
        const char* text = nameOffset != 0 ? reinterpret_cast<const char*>(file + nameOffset) : "";
        const size_t n = strlen(text);
        s_names[i] = static_cast<char*>(MM_ALLOC(n + 1));
        memcpy(s_names[i], text, n + 1);
        s_backgrounds[i] = b;
    }
    return true;
}

void Background_FreeAll() {
    for (int i = 0; i < s_count; ++i) {
        delete s_backgrounds[i];
        MM_FREE(s_names[i]);
    }
    MM_FREE(s_backgrounds);
    MM_FREE(s_names);
    s_backgrounds = nullptr;
    s_names = nullptr;
    s_count = 0;
}

void Background_Reset() { Background_FreeAll(); }
int Background_Count() { return s_count; }
bool Background_Exists(int index) { return index >= 0 && index < s_count && s_backgrounds[index] != nullptr; }
CBackground* Background_Data(int index) { return index >= 0 && index < s_count ? s_backgrounds[index] : nullptr; }
const char* Background_GetName(int index) { return Background_Exists(index) ? s_names[index] : "<undefined>"; }

int Background_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int i = 0; i < s_count; ++i)
        if (s_backgrounds[i] != nullptr && s_names[i] != nullptr && strcmp(s_names[i], name) == 0) return i;
    return -1;
}

bool Background_Delete(int index) {
    if (!Background_Exists(index)) return false;
    delete s_backgrounds[index];
    MM_FREE(s_names[index]);
    s_backgrounds[index] = nullptr;
    s_names[index] = nullptr;
    return true;
}
