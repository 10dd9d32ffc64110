// CBackground, the BGND reader and the background table.
#include "sprite/background.h"

#include <cstdio>
#include <cstring>

#include "value/async/request_context.h"
#include "foundation/console.h"
#include "foundation/io/file_io.h"
#include "foundation/io/file_paths.h"
#include "foundation/memory_manager.h"
#include "graphics/image/bitmap32.h"
#include "value/ds/ds_entry.h"
#include "graphics/texture_table.h"
#include "graphics/textured_quads.h"
#include "foundation/data_bytes.h"
#include "world/header_chunk.h"
#include "sprite/asset_slots.h"

namespace {

// Two parallel arrays indexed by background number, each s_count long. A null background marks an
// empty slot, and numbers stay put when a background is deleted.
CBackground** s_backgrounds = nullptr;
char** s_names = nullptr;
int s_count = 0;

constexpr float kDegToRad = 0.017453292f;

// Hands back the report's result, so a check can report and fail in one statement.
bool BadBackground(const char* what, uint64_t entry) {
    return ReportBadChunk("BGND", "the background at %llu %s", static_cast<unsigned long long>(entry), what);
}

}  // namespace

CBackground::~CBackground() { Clear(); }

void CBackground::Clear() {
    delete m_pBitmap;
    m_pBitmap = nullptr;
    m_width = m_height = 0;
    m_transparent = m_smooth = m_preload = false;
    // A page entry is either the background's own, registered and on the heap, or one that lies in
    // the game data. Only the first kind may be unregistered and freed.
    if (m_ownsPageEntry && m_pTPE != nullptr) {
        TexturePageEntries_Unregister(m_pTPE);
        MM_FREE(m_pTPE);
    }
    m_pTPE = nullptr;
    m_ownsPageEntry = false;
    // 0 is a valid texture id; -1 stands for none.
    if (m_textureId >= 0) TextureFree(m_textureId);
    m_textureId = -1;
    m_tileWidth = m_tileHeight = m_borderX = m_borderY = 0;
    m_columns = 0;
    m_framesPerTile = m_tileCount = 0;
    m_frameTime = 0;
    // Points into the game data, so it is dropped and not freed.
    m_pTileIds = nullptr;
}

bool CBackground::LoadFromChunk(const uint8_t* file, uint64_t fileSize, uint64_t entry) {
    Clear();
    // The fixed part is 24 bytes: the name offset at 0, which the slot list has already read,
    // three flags from 4, the page entry's offset at 16 and the version at 20.
    if (!RangeFits(fileSize, entry, 24)) return BadBackground("does not fit the file", entry);
    const uint8_t* e = file + entry;
    m_transparent = LoadU32(e + 4) != 0;
    m_smooth = LoadU32(e + 8) != 0;
    m_preload = LoadU32(e + 12) != 0;
    const uint32_t page = LoadU32(e + 16);
    if (page != 0) {
        if (!RangeFits(fileSize, page, sizeof(ZRTPageEntry))) return BadBackground("has a page entry outside the file", entry);
        // The entry is used in place through a cast pointer, so its address must suit the struct.
        if (!PageEntryAligned(file + page)) return BadBackground("has a misaligned page entry", entry);
        // No copy is made: the file bytes must outlive the background. m_ownsPageEntry stays false
        // after Clear, which keeps this pointer from being freed.
        m_pTPE = reinterpret_cast<ZRTPageEntry*>(const_cast<uint8_t*>(file) + page);
        m_width = m_pTPE->originalWidth;
        m_height = m_pTPE->originalHeight;
    }
    const int32_t version = static_cast<int32_t>(LoadU32(e + 20));
    // Entries without tile-set data end here, and that counts as success.
    if (!g_NewRuntime || version < 2) return true;
    if (!RangeFits(fileSize, entry, 64)) return BadBackground("has tile-set data outside the file", entry);
    m_tileWidth = static_cast<int32_t>(LoadU32(e + 24));
    m_tileHeight = static_cast<int32_t>(LoadU32(e + 28));
    m_borderX = static_cast<int32_t>(LoadU32(e + 32));
    m_borderY = static_cast<int32_t>(LoadU32(e + 36));
    m_columns = LoadU32(e + 40);
    m_framesPerTile = static_cast<int32_t>(LoadU32(e + 44));
    m_tileCount = static_cast<int32_t>(LoadU32(e + 48));
    // A 64-bit value stored as two halves, the low one first.
    m_frameTime = static_cast<int64_t>(LoadU32(e + 56) | static_cast<uint64_t>(LoadU32(e + 60)) << 32);
    // Checked before the casts below, which would turn a negative count into a huge one.
    if (m_framesPerTile < 0 || m_tileCount < 0) return BadBackground("has a negative tile count", entry);
    const uint64_t ids = static_cast<uint64_t>(m_tileCount) * static_cast<uint64_t>(m_framesPerTile);
    // The earlier 64-byte check keeps the subtraction from going below zero, and dividing avoids
    // an overflow. 100 tiles of 3 frames need 300 ids, so 1200 bytes must follow the header.
    if (ids > (fileSize - entry - 64) / 4) return BadBackground("lists more tile ids than the file holds", entry);
    m_pTileIds = reinterpret_cast<const uint32_t*>(file + entry + 64);
    return true;
}

// The result is either the page entry's address as a number or a texture id, and -1 when the
// background has neither. The drawing methods make the same choice: page entry first, own texture
// otherwise.
int64_t CBackground::GetTexture() const {
    return m_pTPE != nullptr ? static_cast<int64_t>(reinterpret_cast<intptr_t>(m_pTPE)) : m_textureId;
}

void CBackground::Draw(float x, float y) {
    if (m_pTPE != nullptr) DrawPageEntry(m_pTPE, x, y);
    else DrawTexturedQuad(m_textureId, x, y);
}

void CBackground::DrawExt(uint32_t colour, float x, float y, float scaleX, float scaleY, float angle, float alpha) {
    // Angles arrive in degrees and the quad calls get radians: 90 becomes about 1.5708.
    if (m_pTPE != nullptr) DrawPageEntryExt(m_pTPE, colour, 0, 0, x, y, scaleX, scaleY, angle * kDegToRad, alpha);
    else DrawTexturedQuadExt(m_textureId, colour, 0, 0, x, y, scaleX, scaleY, angle * kDegToRad, alpha);
}

void CBackground::DrawStretched(uint32_t colour, float x, float y, float w, float h, float alpha) {
    // Written as negated comparisons so that a NaN size is refused too. The background's own size
    // is checked because it is divided by next.
    if (!(w > 0.0f) || !(h > 0.0f) || m_width <= 0 || m_height <= 0) return;
    // The target size becomes a scale: 64 pixels stretched to 160 give 2.5.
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
    AssetSlots slots("BGND", "background", payload, file, fileSize);
    // Comes before the old table is freed, so a chunk whose slot list cannot be read leaves the
    // present backgrounds in place.
    if (!slots.Open(size)) return false;
    const uint32_t count = slots.count;
    Background_FreeAll();
    // The extra byte keeps the request above zero for an empty list. Clearing matters as well:
    // slots not yet filled read as null, so the table can be freed even after a load that stopped
    // halfway.
    s_backgrounds = static_cast<CBackground**>(MM_ALLOC_CLEAR(static_cast<size_t>(count) * sizeof(void*) + 1));
    s_names = static_cast<char**>(MM_ALLOC_CLEAR(static_cast<size_t>(count) * sizeof(char*) + 1));
    s_count = static_cast<int>(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry;
        const char* text;
        // A bad slot ends the load, but the backgrounds before it stay in the table until the next
        // Background_FreeAll.
        if (!slots.Slot(i, &entry, &text)) return false;
        if (entry == 0) continue;
        auto* b = new CBackground();
        if (!b->LoadFromChunk(file, fileSize, entry)) {
            // Not in the table yet, so nothing else would delete it.
            delete b;
            return false;
        }
        const size_t n = strlen(text);
        // The name is copied so that each name in the table is a block of its own, freed the same
        // way as those AppendSlot makes up.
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
    // Reset so that a second call, or a load that follows, starts from an empty table.
    s_backgrounds = nullptr;
    s_names = nullptr;
    s_count = 0;
}

void Background_Reset() { Background_FreeAll(); }
int Background_Count() { return s_count; }
bool Background_Exists(int index) { return index >= 0 && index < s_count && s_backgrounds[index] != nullptr; }
// Null both for a number out of range and for an empty slot.
CBackground* Background_Data(int index) { return index >= 0 && index < s_count ? s_backgrounds[index] : nullptr; }
const char* Background_GetName(int index) { return Background_Exists(index) ? s_names[index] : "<undefined>"; }

int Background_Find(const char* name) {
    if (name == nullptr) return -1;
    // With duplicate names the lowest number wins. The name is tested as well, because
    // Background_Replace can refill a deleted slot without giving it a name.
    for (int i = 0; i < s_count; ++i)
        if (s_backgrounds[i] != nullptr && s_names[i] != nullptr && strcmp(s_names[i], name) == 0) return i;
    return -1;
}

bool Background_Delete(int index) {
    if (!Background_Exists(index)) return false;
    delete s_backgrounds[index];
    MM_FREE(s_names[index]);
    // The slot is emptied but not removed, so the numbers after it remain valid. New backgrounds
    // go at the end and do not take its place.
    s_backgrounds[index] = nullptr;
    s_names[index] = nullptr;
    return true;
}

namespace {

// Takes ownership of b and returns its number. Growing may move both arrays, so an address inside
// them must not be kept across this call, while the backgrounds themselves do not move.
int AppendSlot(CBackground* b) {
    const int index = s_count;
    s_backgrounds = static_cast<CBackground**>(MM_REALLOC(s_backgrounds, static_cast<size_t>(index + 1) * sizeof(void*)));
    s_names = static_cast<char**>(MM_REALLOC(s_names, static_cast<size_t>(index + 1) * sizeof(char*)));
    char name[40];
    // Named after its own number, so slot 4 becomes "__newbackground4". The longest result, 15
    // letters and 10 digits, fits the buffer.
    snprintf(name, sizeof name, "__newbackground%d", index);
    const size_t n = strlen(name);
    s_names[index] = static_cast<char*>(MM_ALLOC(n + 1));
    memcpy(s_names[index], name, n + 1);
    s_backgrounds[index] = b;
    s_count = index + 1;
    return index;
}

// Undoes an AppendSlot just made, when the last slot is still the new one. The arrays keep their
// size; the next append sets it again.
void DropLastSlot() {
    --s_count;
    delete s_backgrounds[s_count];
    MM_FREE(s_names[s_count]);
}

bool IsUrl(const char* name) { return strncmp(name, "http://", 7) == 0 || strncmp(name, "https://", 8) == 0; }

// Writes the full path of the file, with the save area ahead of the bundle. When neither has it,
// path is left unset and the result is false.
bool Resolve(const char* name, char* path, size_t size) {
    if (FileExistsInSaveArea(name)) ResolveSavePath(path, name, size);
    else if (FileExistsInBundle(name)) ResolveBundlePath(path, name, size);
    else return false;
    return true;
}

// What a fetch must remember until its answer arrives. It holds the number and not a pointer,
// since the background may be deleted in the meantime.
struct AsyncBackground {
    int index;
    uint8_t flags;  // 1 remove background, 2 smooth, 4 preload
};

// Fills the event map for every answer, good or bad, then decodes the image into the waiting
// background.
int AsyncLoaded(HTTP_REQ_CONTEXT* context, void* user, int32_t* outMap) {
    const auto* r = static_cast<const AsyncBackground*>(user);
    *outMap = CreateDsMap(4, "filename", 0.0, context->m_pURL, "id", static_cast<double>(r->index), nullptr,
                          "http_status", static_cast<double>(context->m_HttpStatus), nullptr, "status",
                          ArrivedFromServer(context) ? 0.0 : -1.0, nullptr);
    // Needs status 200, a body and a background still at that number. If it was deleted during the
    // fetch, the data is ignored.
    if (context->m_HttpStatus == 200 && context->m_ResponseLength > 0 && Background_Exists(r->index)) {
        const bool remove = (r->flags & 1) != 0;
        const bool ok = Background_DecodeInto(s_backgrounds[r->index], context->m_pResponse, context->m_ResponseLength,
                                              remove, (r->flags & 2) != 0, (r->flags & 4) != 0, !remove);
        // A failed decode is only logged: the map was filled before it and does not show it.
        if (!ok) DebugConsole->Output("Failed to decode data in Sprite_Add %s\n", context->m_pURL);
    }
    return 60;
}

void AsyncCleanup(HTTP_REQ_CONTEXT* context) {
    delete static_cast<AsyncBackground*>(context->m_pUserData);
    // Cleared so that the context does not keep a pointer to the deleted record.
    context->m_pUserData = nullptr;
}

void StartFetch(const char* url, int index, bool remove, bool smooth, bool preload) {
    // Removing with preload but no smoothing packs to 1 + 4 = 5. The record is handed to the
    // request, and AsyncCleanup deletes it.
    auto* r = new AsyncBackground{index, static_cast<uint8_t>((remove ? 1 : 0) | (smooth ? 2 : 0) | (preload ? 4 : 0))};
    HttpGet(url, AsyncLoaded, AsyncCleanup, r);
}

}  // namespace

void Background_InitTextures() {
    for (int i = 0; i < s_count; ++i)
        if (s_backgrounds[i] != nullptr) {
            s_backgrounds[i]->InitTexture();
            s_backgrounds[i]->InitPageEntry();
        }
}

int Background_FreeAllTextures() {
    int n = 0;
    for (int i = 0; i < s_count; ++i)
        if (s_backgrounds[i] != nullptr) {
            s_backgrounds[i]->FreeTexture();
            // Counts the backgrounds visited, whether or not they had a texture to free.
            ++n;
        }
    return n;
}

int Background_AddEmpty() { return AppendSlot(new CBackground()); }

int Background_Add(const char* name, bool removeBackground, bool smooth, bool preload) {
    if (name == nullptr) return -1;
    if (IsUrl(name)) {
        // The caller gets a number at once; the background behind it is empty until AsyncLoaded
        // decodes the answer.
        const int index = AppendSlot(new CBackground());
        StartFetch(name, index, removeBackground, smooth, preload);
        return index;
    }
    char path[1024];
    // Resolved before a slot is added, so a missing file leaves the table untouched.
    if (!Resolve(name, path, sizeof path)) return -1;
    const int index = AppendSlot(new CBackground());
    if (!s_backgrounds[index]->LoadFromFile(path, removeBackground, smooth, preload, !removeBackground)) {
        // The file was found but did not load, so the slot goes again and the number is free for
        // the next one.
        DropLastSlot();
        return -1;
    }
    return index;
}

bool Background_Replace(int index, const char* name, bool removeBackground, bool smooth, bool preload) {
    if (index < 0 || index >= s_count || name == nullptr) return false;
    if (IsUrl(name)) {
        // The slot has to be filled before the fetch, as AsyncLoaded skips a number that has no
        // background.
        if (s_backgrounds[index] == nullptr) s_backgrounds[index] = new CBackground();
        StartFetch(name, index, removeBackground, smooth, preload);
        // Nothing has been replaced yet: false here does not mean that the fetch failed to start.
        return false;
    }
    char path[1024];
    if (!Resolve(name, path, sizeof path)) return false;
    if (s_backgrounds[index] == nullptr) s_backgrounds[index] = new CBackground();
    return s_backgrounds[index]->LoadFromFile(path, removeBackground, smooth, preload, !removeBackground);
}

// Like Background_Add for files, with no fetching of web addresses. Smoothing is off, and the last
// load argument is true here, where Background_Add passes the opposite of removeBackground.
int Background_AddAlpha(const char* name, bool preload) {
    char path[1024];
    if (name == nullptr || !Resolve(name, path, sizeof path)) return -1;
    const int index = AppendSlot(new CBackground());
    if (!s_backgrounds[index]->LoadFromFile(path, true, false, preload, true)) {
        DropLastSlot();
        return -1;
    }
    return index;
}

bool Background_ReplaceAlpha(int index, const char* name, bool preload) {
    if (index < 0 || index >= s_count || name == nullptr) return false;
    char path[1024];
    if (!Resolve(name, path, sizeof path)) return false;
    // The checks above ask for a number in range and not for an existing background, so a deleted
    // slot can be filled again.
    if (s_backgrounds[index] == nullptr) s_backgrounds[index] = new CBackground();
    return s_backgrounds[index]->LoadFromFile(path, true, false, preload, true);
}

int Background_Duplicate(int index) {
    if (!Background_Exists(index)) return -1;
    const int n = AppendSlot(new CBackground());
    // Both backgrounds are looked up after the append, which may have moved the table.
    s_backgrounds[n]->Assign(s_backgrounds[index]);
    s_backgrounds[n]->ReadBackBitmap();
    return n;
}

bool Background_Assign(int destination, int source) {
    // The source must exist, while the destination need only be in range: an empty slot gets a new
    // background first.
    if (destination < 0 || destination >= s_count || !Background_Exists(source)) return false;
    if (s_backgrounds[destination] == nullptr) s_backgrounds[destination] = new CBackground();
    s_backgrounds[destination]->Assign(s_backgrounds[source]);
    return true;
}
