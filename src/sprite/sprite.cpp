// CSprite's state, the SPRT reader and the sprite table.
#include "sprite/sprite.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include <unordered_map>

#include "value/name_map.h"
#include "value/async/request_context.h"
#include "foundation/io/file_io.h"
#include "foundation/io/file_paths.h"
#include "value/ds/ds_entry.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "graphics/image/bitmap32.h"
#include "graphics/image/tbitmap.h"
#include "graphics/texture_table.h"
#include "foundation/data_bytes.h"
#include "world/header_chunk.h"
#include "sprite/asset_slots.h"
#include "sprite/skeleton_sprite_links.h"
#include "world/instance/instance_links.h"

namespace {

// s_sprites and s_names run in parallel over s_count slots, and an empty slot is null in both. The
// table owns the names; a sprite's m_pName merely points at its slot's text, so it must be set
// again whenever that text is replaced.
CSprite** s_sprites = nullptr;
char** s_names = nullptr;
int s_count = 0;
// Name hash (top bit clear) to the indices registered under it, in order.
std::unordered_multimap<uint32_t, int>* s_nameMap = nullptr;

// Made on first use, so it does not depend on the order in which static objects are built.
// Sprite_FreeAll empties the map but keeps it allocated.
std::unordered_multimap<uint32_t, int>& SpriteNames() {
    if (s_nameMap == nullptr) s_nameMap = new std::unordered_multimap<uint32_t, int>(128);
    return *s_nameMap;
}

// Different names can share a key, so lookups must also compare the text or the index.
uint32_t NameKey(const char* name) { return HashString(name) & 0x7FFFFFFFu; }

void RegisterName(const char* name, int index) {
    if (name != nullptr) SpriteNames().emplace(NameKey(name), index);
}

// Removes just the pair with this index, because other sprites may share the name or its hash. The
// text is hashed again here, so callers must unregister before they free or change it.
void UnregisterName(const char* name, int index) {
    if (name == nullptr) return;
    auto range = SpriteNames().equal_range(NameKey(name));
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == index) {
            SpriteNames().erase(it);
            return;
        }
}

char* CopyName(const char* text) {
    size_t n = strlen(text);
    char* copy = static_cast<char*>(MM_ALLOC(n + 1));
    memcpy(copy, text, n + 1);
    return copy;
}

}  // namespace

uint32_t HashString(const char* text) { return NameMap_HashText(text); }

SkeletonSpriteLinks g_SkeletonSpriteLinks{};

// Wraps a into 0 up to b: -1 with b 4 gives -1 - (-1 * 4) = 3, and 9 gives 1. A zero or negative b
// returns a unchanged, which also avoids the division by zero.
float WrapFloat(float a, float b) { return b > 0.0f ? a - std::floor(a / b) * b : a; }

// The links look the sprite up by index on each call and hold no pointers, so they stay valid when
// the table is reallocated or a sprite is replaced.
void Sprite_LinkInstances(InstanceLinks& links) {
    links.spriteFrameCount = [](int32_t sprite) -> int32_t {
        const CSprite* s = Sprite_Data(sprite);
        // -1 tells a missing sprite apart from one that exists with 0 frames.
        return s != nullptr ? s->m_numb : -1;
    };
    links.spriteIsSkeleton = [](int32_t sprite) {
        const CSprite* s = Sprite_Data(sprite);
        // A skeleton sprite whose data was not loaded answers false, so a true answer means
        // m_pSkeleton is set.
        return s != nullptr && s->m_kind == SPRITE_SKELETON && s->m_pSkeleton != nullptr;
    };
}

// Clear frees pointers and reads counts before it resets them, so the fields it releases need
// initial values in the class itself.
CSprite::CSprite() { Clear(); }

CSprite::~CSprite() { Clear(); }

// Frees the masks this sprite allocated. Masks stored in the game file are reached through
// m_pFileMasks, belong to the file's memory and are not touched here.
void CSprite::FreeMasks() {
    if (m_masks != nullptr) {
        for (int i = 0; i < m_maskCount; ++i) MM_FREE(m_masks[i].bytes);
        MM_FREE(m_masks);
    }
    m_masks = nullptr;
    m_maskCount = 0;
    m_maskLoaded = false;
}

// Releases what the sprite owns and returns it to an empty 1 by 1 bitmap sprite with no frames. It
// can run repeatedly, since pointers are nulled and counts zeroed as they are released.
void CSprite::Clear() {
    FreeVectorData();
    m_vectorFromDataFile = false;
    MM_FREE(m_vectorPageEntries);
    m_vectorPageEntries = nullptr;
    m_vectorPageEntryCount = 0;
    // Borrowed entries lie in the game file or belong elsewhere, so for them just the pointer
    // array is freed. Owned entries are unregistered before their memory goes, or the register
    // would keep a dangling address.
    if (m_ownsPageEntries && m_ppTPE != nullptr) {
        for (int i = 0; i < m_ownedPageEntryCount; ++i) {
            TexturePageEntries_Unregister(m_ppTPE[i]);
            MM_FREE(m_ppTPE[i]);
        }
    }
    MM_FREE(m_ppTPE);
    m_ppTPE = nullptr;
    m_ownsPageEntries = false;
    m_ownedPageEntryCount = 0;
    FreeMasks();
    // Must come before the id array is freed, because it walks that array up to m_textureCount.
    FreeTextures();
    MM_FREE(m_textureIds);
    m_textureIds = nullptr;
    m_textureCount = 0;
    for (int i = 0; i < m_bitmapCount; ++i) delete m_bitmaps[i];
    MM_FREE(m_bitmaps);
    m_bitmaps = nullptr;
    m_bitmapCount = 0;
    m_fileMaskCount = 0;
    m_pFileMasks = nullptr;
    m_numb = 0;
    m_width = 1;
    m_height = 1;
    m_xorigin = 0;
    m_yorigin = 0;
    m_bbox = {0, 0, 0, 0};
    m_bboxMode = 0;
    m_precise = true;
    m_rotatedRect = false;
    m_transparent = true;
    m_smooth = false;
    m_preload = true;
    m_maskPerFrame = true;
    m_kind = SPRITE_BITMAP;
    if (m_pSkeleton != nullptr && g_SkeletonSpriteLinks.release != nullptr) g_SkeletonSpriteLinks.release(m_pSkeleton);
    m_pSkeleton = nullptr;
    // The index and name are dropped too, and the loaders begin with Clear, so the table code
    // calls SetIndexAndName after a load.
    m_index = 0;
    m_pName = nullptr;
    m_cullRadius = 0;
}

// Maps a frame number into 0 to m_numb - 1: with 4 frames, 9 gives 1, and -1 % 4 is -1, which
// becomes 3. m_numb must not be 0, as the remainder would divide by zero.
int CSprite::WrapFrame(int frame) const {
    int f = frame % m_numb;
    return f < 0 ? f + m_numb : f;
}

// Each id becomes -1 once freed, so a second call frees nothing twice. The array and its count
// stay for the caller to release or replace.
void CSprite::FreeTextures() {
    for (int i = 0; i < m_textureCount; ++i) {
        if (m_textureIds[i] >= 0) TextureFree(m_textureIds[i]);
        m_textureIds[i] = -1;
    }
}

// Replaces the textures with one for each bitmap. It runs before InitPageEntries, which copies the
// ids made here into the page entries.
void CSprite::InitTextures() {
    if (m_kind != SPRITE_BITMAP) return;  // vector and skeleton sprites have no frames of their own
    FreeTextures();
    if (m_ppTPE != nullptr && !m_ownsPageEntries) return;  // frames on the game's texture pages
    MM_FREE(m_textureIds);
    m_textureCount = m_bitmapCount;
    // The extra 4 bytes keep the request above zero when there are no bitmaps.
    m_textureIds = static_cast<int32_t*>(MM_ALLOC(static_cast<size_t>(m_bitmapCount) * 4 + 4));
    for (int i = 0; i < m_bitmapCount; ++i) m_textureIds[i] = MakeFrameTexture(i);
}

// A negative id means the texture was not made; it is not preloaded, and it is returned as it is
// for the caller to store.
int32_t CSprite::MakeFrameTexture(int frame) const {
    const int32_t id = TextureCreateFromBitmap32(m_bitmaps[frame]);
    if (m_preload && id >= 0) TexturePreload(id);
    return id;
}

// Describes a frame that fills its own texture: nothing is trimmed, so the three sizes are equal
// and the cleared allocation leaves position and offsets at 0. The sizes and the id are stored in
// 16 bits, so they must not exceed 32767. The sprite owns the entry and must unregister it before
// freeing it.
ZRTPageEntry* CSprite::MakeFramePageEntry(int frame, int32_t texture) const {
    auto* e = static_cast<ZRTPageEntry*>(MM_ALLOC_CLEAR(sizeof(ZRTPageEntry)));
    const int16_t w = static_cast<int16_t>(m_bitmaps[frame]->GetWidth());
    const int16_t h = static_cast<int16_t>(m_bitmaps[frame]->GetHeight());
    e->width = e->cropWidth = e->originalWidth = w;
    e->height = e->cropHeight = e->originalHeight = h;
    e->texture = static_cast<int16_t>(texture);
    TexturePageEntries_Register(e, 1);
    return e;
}

void CSprite::InitPageEntries() {
    if (m_kind != SPRITE_BITMAP) return;
    // Entries borrowed from the game's texture pages stay in use; just owned ones are rebuilt.
    if (m_ppTPE != nullptr && !m_ownsPageEntries) return;
    if (m_ppTPE != nullptr) {
        for (int i = 0; i < m_ownedPageEntryCount; ++i) {
            TexturePageEntries_Unregister(m_ppTPE[i]);
            MM_FREE(m_ppTPE[i]);
        }
        MM_FREE(m_ppTPE);
    }
    m_ppTPE = static_cast<ZRTPageEntry**>(MM_ALLOC_CLEAR(static_cast<size_t>(m_bitmapCount) * sizeof(void*) + 1));
    // A frame beyond the texture array gets texture -1, so the entry still exists for each bitmap.
    for (int i = 0; i < m_bitmapCount; ++i) m_ppTPE[i] = MakeFramePageEntry(i, i < m_textureCount ? m_textureIds[i] : -1);
    m_ownsPageEntries = true;
    m_ownedPageEntryCount = m_bitmapCount;
}

// Adds textures and page entries for the bitmaps from first on and leaves the earlier ones as they
// are. With 5 bitmaps and first 3, both arrays must hold exactly 3 items, and frames 3 and 4 are
// made. It answers false when the arrays do not line up like this or the entries are borrowed.
bool CSprite::InitFramesFrom(int first) {
    if (m_kind != SPRITE_BITMAP || first < 0 || first >= m_bitmapCount) return false;
    if (m_textureCount != first || m_ownedPageEntryCount != first) return false;
    if (m_ppTPE != nullptr && !m_ownsPageEntries) return false;
    if (first > 0 && (m_textureIds == nullptr || m_ppTPE == nullptr)) return false;
    // Each new pointer is stored as soon as its own reallocation succeeds, because the old block
    // is gone by then even if the other one fails.
    auto* ids = static_cast<int32_t*>(MM_REALLOC(m_textureIds, static_cast<size_t>(m_bitmapCount) * 4 + 4));
    if (ids != nullptr) m_textureIds = ids;
    auto** entries =
        static_cast<ZRTPageEntry**>(MM_REALLOC(m_ppTPE, static_cast<size_t>(m_bitmapCount) * sizeof(void*) + 1));
    if (entries != nullptr) m_ppTPE = entries;
    if (ids == nullptr || entries == nullptr) return false;
    for (int i = first; i < m_bitmapCount; ++i) {
        m_textureIds[i] = MakeFrameTexture(i);
        m_ppTPE[i] = MakeFramePageEntry(i, m_textureIds[i]);
    }
    // The counts rise after the new slots are filled, so they do not cover unset elements before
    // that.
    m_textureCount = m_bitmapCount;
    m_ownsPageEntries = true;
    m_ownedPageEntryCount = m_bitmapCount;
    return true;
}

// Cuts a horizontal strip into frames of equal width, replacing what the sprite held. When the
// data cannot be decoded it logs a message, leaves the sprite with 0 frames and still answers
// true, so callers that need frames must look at m_numb.
bool CSprite::LoadFromPixels(const uint8_t* pixels, int width, int height, int frames, bool precise,
                             bool transparent, bool smooth, int xorigin, int yorigin, bool keepAlpha) {
    BitmapLoader* loader = BitmapLoader::Create(pixels, width, height);
    IBitmap* image = loader != nullptr ? loader->GetFrame(0) : nullptr;
    Clear();
    m_transparent = transparent;
    m_smooth = smooth;
    m_numb = frames < 1 ? 1 : frames;
    if (image == nullptr) {
        DebugConsole->Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        m_numb = 0;
        delete loader;
        return true;
    }
    // Each frame keeps at least one column: more frames than the strip has
    // columns would only add empty frames, a texture each (a count in the
    // millions froze the game for minutes).
    if (m_numb > image->GetWidth() && image->GetWidth() > 0) {
        DebugConsole->Output("Sprite strip %d pixels wide cannot hold %d frames: %d made\n", image->GetWidth(), m_numb,
                             image->GetWidth());
        m_numb = image->GetWidth();
    }
    // Integer division leaves surplus columns at the right unused: a strip 100 wide with 3 frames
    // gives frames 33 wide, starting at 0, 33 and 66.
    m_width = image->GetWidth() / m_numb;
    m_height = image->GetHeight();
    // With keepAlpha the bitmap is built with transparent and smooth off, while m_transparent and
    // m_smooth still record what the caller asked for.
    CBitmap32 whole(image, keepAlpha ? false : transparent, keepAlpha ? false : smooth, keepAlpha);
    m_bitmaps = static_cast<CBitmap32**>(MM_ALLOC_CLEAR(static_cast<size_t>(m_numb) * sizeof(void*)));
    m_bitmapCount = m_numb;
    for (int i = 0; i < m_numb; ++i) m_bitmaps[i] = new CBitmap32(&whole, m_width * i, 0, m_width, m_height);
    delete image;
    delete loader;
    m_bboxMode = 0;
    // Set before InitTextures because MakeFrameTexture reads it, so frames loaded here are
    // preloaded. Sprite_Add stores its own preload value afterwards.
    m_preload = true;
    m_precise = precise;
    m_xorigin = xorigin;
    m_yorigin = yorigin;
    InitTextures();
    InitPageEntries();
    ComputeBoundingBox();
    BuildMasks();
    return true;
}

namespace {

// Hands back the result of the report, so a loader can log the problem and return in one
// statement. The entry is the sprite's offset in the file.
bool BadSprite(const char* what, uint64_t entry) {
    return ReportBadChunk("SPRT", "the sprite at %llu %s", static_cast<unsigned long long>(entry), what);
}

}  // namespace

// The skeleton block: a word not read, the lengths of the JSON text, the
// atlas text and the page's PNG, the page size, then the data.
bool CSprite::LoadSkeletonBlock(const uint8_t* file, uint64_t fileSize, uint64_t at, uint64_t entry) {
    // The 24 bytes are the six 32-bit words before the data.
    if (!RangeFits(fileSize, at, 24)) return BadSprite("has a skeleton block outside the file", entry);
    const uint8_t* block = file + at;
    const uint64_t json = LoadU32(block + 4), atlas = LoadU32(block + 8), png = LoadU32(block + 12);
    // The lengths were widened to 64 bits, so the sum of three 32-bit values cannot wrap round and
    // pass this check.
    if (!RangeFits(fileSize, at + 24, json + atlas + png))
        return BadSprite("has a skeleton block larger than the file", entry);
    m_kind = SPRITE_SKELETON;
    m_numb = SKELETON_SPRITE_FRAMES;
    // Without the link the sprite keeps its skeleton kind but has no m_pSkeleton, and loading
    // still succeeds.
    if (g_SkeletonSpriteLinks.loadFromMemory != nullptr)
        m_pSkeleton = g_SkeletonSpriteLinks.loadFromMemory(block + 24, static_cast<uint32_t>(json),
                                                            static_cast<uint32_t>(atlas), static_cast<uint32_t>(png),
                                                            static_cast<int32_t>(LoadU32(block + 16)),
                                                            static_cast<int32_t>(LoadU32(block + 20)));
    if (m_pSkeleton != nullptr) g_SkeletonSpriteMade = true;
    return true;
}

// Reads one sprite record: a 60-byte header, then either the frame list and masks or a vector or
// skeleton block. Page entries and masks are not copied but pointed at inside the file, so the
// file's memory must outlive the sprite.
bool CSprite::LoadFromChunk(const uint8_t* file, uint64_t fileSize, uint64_t entry, uint64_t chunkEnd) {
    Clear();
    if (!RangeFits(fileSize, entry, 60)) return BadSprite("does not fit the file", entry);
    const uint8_t* e = file + entry;
    m_width = static_cast<int32_t>(LoadU32(e + 4));
    m_height = static_cast<int32_t>(LoadU32(e + 8));
    // The box is stored in the order left, right, bottom, top.
    m_bbox.left = static_cast<int32_t>(LoadU32(e + 12));
    m_bbox.right = static_cast<int32_t>(LoadU32(e + 16));
    m_bbox.bottom = static_cast<int32_t>(LoadU32(e + 20));
    m_bbox.top = static_cast<int32_t>(LoadU32(e + 24));
    m_transparent = LoadU32(e + 28) != 0;
    m_smooth = LoadU32(e + 32) != 0;
    m_preload = LoadU32(e + 36) != 0;
    m_bboxMode = static_cast<int32_t>(LoadU32(e + 40));
    // 1 selects precise collision and 2 a rotated rectangle; other values leave both flags off.
    const uint32_t collision = LoadU32(e + 44);
    m_precise = collision == 1;
    m_rotatedRect = collision == 2;
    m_xorigin = static_cast<int32_t>(LoadU32(e + 48));
    m_yorigin = static_cast<int32_t>(LoadU32(e + 52));
    const int32_t countWord = static_cast<int32_t>(LoadU32(e + 56));
    // Must be refused here, since the mask size below casts both to unsigned, where a negative
    // size would become huge.
    if (m_width < 0 || m_height < 0) return BadSprite("has a negative size", entry);

    uint64_t at = entry + 60;
    int64_t frames = countWord;
    // A count of -1 marks the longer header: the kind is at offset 64 and the data starts at 68.
    // With g_NewRuntime the speed at 68 and its type at 72 come first, so the data starts at 76.
    if (countWord == -1) {
        if (!RangeFits(fileSize, entry, 68)) return BadSprite("does not fit the file", entry);
        const uint32_t kind = LoadU32(e + 64);
        at = entry + 68;
        if (g_NewRuntime) {
            if (!RangeFits(fileSize, entry, 76)) return BadSprite("does not fit the file", entry);
            float speed;
            memcpy(&speed, e + 68, 4);
            m_speed = speed;
            m_speedType = static_cast<int32_t>(LoadU32(e + 72));
            at = entry + 76;
        }
        frames = 0;
        if (kind == SPRITE_VECTOR)
            return LoadVectorBlock(file, fileSize, at, chunkEnd != 0 && chunkEnd <= fileSize ? chunkEnd : fileSize,
                                   entry);
        if (kind == SPRITE_SKELETON) return LoadSkeletonBlock(file, fileSize, at, entry);
        if (kind != SPRITE_BITMAP) return true;  // unknown kind: the sprite stays empty
        if (g_NewRuntime) {
            uint32_t n;
            if (!ReadU32At(file, fileSize, at, &n)) return BadSprite("does not fit the file", entry);
            frames = static_cast<int32_t>(n);
            at += 4;
        }
    } else if (countWord == 0 && g_NewRuntime) {
        uint32_t n;
        if (!ReadU32At(file, fileSize, at, &n)) return BadSprite("does not fit the file", entry);
        frames = static_cast<int32_t>(n);
        at += 4;
    }
    if (frames < 0) return BadSprite("has a negative frame count", entry);
    // The extra 4 bytes are the mask count behind the list: 3 frames need 12 + 4 = 16 bytes.
    // Passing this check also bounds the allocation by the size of the file.
    if (!RangeFits(fileSize, at, static_cast<uint64_t>(frames) * 4 + 4))
        return BadSprite("lists more frames than the file holds", entry);

    m_numb = static_cast<int32_t>(frames);
    if (frames > 0) {
        m_ppTPE = static_cast<ZRTPageEntry**>(MM_ALLOC_CLEAR(static_cast<size_t>(frames) * sizeof(ZRTPageEntry*)));
        for (int64_t i = 0; i < frames; ++i) {
            const uint32_t off = LoadU32(file + at + i * 4);
            // An offset of 0 leaves a null entry for that frame, so code that walks m_ppTPE has to
            // test for null.
            if (off == 0) continue;
            if (!RangeFits(fileSize, off, sizeof(ZRTPageEntry))) {
                // m_ownsPageEntries is still false, so Clear frees the pointer array and leaves
                // the entries in the file alone.
                Clear();
                return BadSprite("has a page entry outside the file", entry);
            }
            // The entry is used in place through a cast pointer, so its address must suit the
            // type's alignment.
            if (!PageEntryAligned(file + off)) {
                Clear();
                return BadSprite("has a misaligned page entry", entry);
            }
            m_ppTPE[i] = reinterpret_cast<ZRTPageEntry*>(const_cast<uint8_t*>(file) + off);
        }
    }
    at += static_cast<uint64_t>(frames) * 4;
    const uint32_t maskCount = LoadU32(file + at);
    at += 4;
    // One bit for each pixel, with rows padded to whole bytes: a 33 by 10 mask takes (33 + 7) / 8
    // = 5 bytes a row, 50 in all.
    const uint64_t maskBytes = static_cast<uint64_t>(m_height) * ((static_cast<uint64_t>(m_width) + 7) / 8);
    // Dividing the remaining bytes avoids the overflow that maskCount * maskBytes could cause, and
    // the zero test guards the division for an empty sprite.
    if (maskCount > 0 && (maskBytes != 0 && maskCount > (fileSize - at) / maskBytes)) {
        Clear();
        return BadSprite("stores more masks than the file holds", entry);
    }
    m_fileMaskCount = static_cast<int32_t>(maskCount);
    m_pFileMasks = maskCount > 0 ? file + at : nullptr;
    // As many masks as frames means one for each frame; another count, such as 1 mask for 8
    // frames, turns this off.
    m_maskPerFrame = static_cast<int64_t>(maskCount) == frames;
    ComputeCullRadius();
    return true;
}

// Replaces the whole table with the sprites of the chunk. The chunk is opened before the old table
// is freed, so one that fails to open changes nothing; a later failure leaves the sprites read so
// far in the table.
bool Sprite_Load(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize) {
    AssetSlots slots("SPRT", "sprite", payload, file, fileSize);
    if (!slots.Open(size)) return false;
    const uint32_t count = slots.count;
    Sprite_FreeAll();
    s_sprites = static_cast<CSprite**>(MM_ALLOC_CLEAR(static_cast<size_t>(count) * sizeof(CSprite*) + 1));
    s_names = static_cast<char**>(MM_ALLOC_CLEAR(static_cast<size_t>(count) * sizeof(char*) + 1));
    s_count = static_cast<int>(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry;
        const char* name;
        if (!slots.Slot(i, &entry, &name)) return false;
        // An unused slot stays null and still takes up its index, so sprite numbers match their
        // positions in the file.
        if (entry == 0) continue;
        auto* sprite = new CSprite();
        // The last argument is the offset in the file where the chunk ends, which limits a vector
        // block.
        if (!sprite->LoadFromChunk(file, fileSize, entry, static_cast<uint64_t>(payload - file) + size)) {
            delete sprite;
            return false;
        }
        s_names[i] = CopyName(name);
        s_sprites[i] = sprite;
        sprite->m_index = static_cast<int32_t>(i);
        sprite->m_pName = s_names[i];
        RegisterName(s_names[i], static_cast<int>(i));
    }
    return true;
}

// Empties the table and the name map. The pointers and the count are reset, so a second call does
// nothing.
void Sprite_FreeAll() {
    for (int i = 0; i < s_count; ++i) {
        delete s_sprites[i];
        MM_FREE(s_names[i]);
    }
    MM_FREE(s_sprites);
    MM_FREE(s_names);
    s_sprites = nullptr;
    s_names = nullptr;
    s_count = 0;
    SpriteNames().clear();
}

void Sprite_Shutdown() { Sprite_FreeAll(); }

int Sprite_Count() { return s_count; }

bool Sprite_Exists(int index) { return index >= 0 && index < s_count && s_sprites[index] != nullptr; }

CSprite* Sprite_Data(int index) { return index >= 0 && index < s_count ? s_sprites[index] : nullptr; }

const char* Sprite_GetName(int index) { return Sprite_Exists(index) ? s_names[index] : "<undefined>"; }

// The text comparison rules out names that merely share a hash, and the lowest index wins when
// several sprites have the same name, whatever order the map yields them in.
int Sprite_Find(const char* name) {
    if (name == nullptr) return -1;
    auto range = SpriteNames().equal_range(NameKey(name));
    int best = -1;
    for (auto it = range.first; it != range.second; ++it) {
        const int i = it->second;
        if (i < 0 || i >= s_count || s_names[i] == nullptr || strcmp(s_names[i], name) != 0) continue;
        if (best < 0 || i < best) best = i;
    }
    return best;
}

// The slot is emptied and not closed up, so the numbers of the other sprites stay valid. The name
// is unregistered while its text still exists.
bool Sprite_Delete(int index) {
    if (!Sprite_Exists(index)) return false;
    UnregisterName(s_names[index], index);
    delete s_sprites[index];
    MM_FREE(s_names[index]);
    s_sprites[index] = nullptr;
    s_names[index] = nullptr;
    return true;
}

namespace {

// Reallocation can move both arrays, so pointers to slots do not survive this, while the sprites
// and name texts stay where they are. New slots hold no defined value until Sprite_AppendNew fills
// them.
void GrowTable(int count) {
    s_sprites = static_cast<CSprite**>(MM_REALLOC(s_sprites, static_cast<size_t>(count) * sizeof(CSprite*)));
    s_names = static_cast<char**>(MM_REALLOC(s_names, static_cast<size_t>(count) * sizeof(char*)));
}

// Slot 12 becomes "__newsprite12". The old text is freed, so the sprite's m_pName must be set
// again, and the name map is left to the caller.
void NameSlot(int index) {
    char name[32];
    snprintf(name, sizeof name, "__newsprite%d", index);
    MM_FREE(s_names[index]);
    s_names[index] = CopyName(name);
}

void SetIndexAndName(int index) {
    s_sprites[index]->m_index = index;
    s_sprites[index]->m_pName = s_names[index];
}

// Removes the last slot again (a failed add).
void DropLastSlot() {
    // Works whether or not the name was registered: a failing Sprite_Add gets here before
    // registering it, Sprite_AddAlpha after.
    const int i = s_count - 1;
    UnregisterName(s_names[i], i);
    delete s_sprites[i];
    MM_FREE(s_names[i]);
    s_count = i;
}

bool IsUrl(const char* name) { return strncmp(name, "http://", 7) == 0 || strncmp(name, "https://", 8) == 0; }

// The save area is tried first, so a file there takes the place of one with the same name in the
// bundle.
bool Resolve(const char* name, char* path, size_t size) {
    if (FileExistsInSaveArea(name)) ResolveSavePath(path, name, size);
    else if (FileExistsInBundle(name)) ResolveBundlePath(path, name, size);
    else return false;
    return true;
}

bool IsVectorFile(const char* name) {
    char* ext = GetFileExtension(name);
    const bool zrs = ext != nullptr && strcasecmp(ext, ".zrs") == 0;
    MM_FREE(ext);
    return zrs;
}

void (*s_fetchedListener)(int32_t) = nullptr;

// What a download must remember until its answer arrives. It holds the sprite's index and not a
// pointer, since the sprite can be deleted or replaced in the meantime.
struct AsyncSprite {
    int index, frames, xorigin, yorigin, flags;  // flags: 1 precise, 2 transparent, 4 smooth, 8 preload
};

int AsyncLoadCallback(HTTP_REQ_CONTEXT* context, void* user, int32_t* outMap) {
    const auto* r = static_cast<const AsyncSprite*>(user);
    *outMap = CreateDsMap(4, "filename", 0.0, context->m_pURL, "id", static_cast<double>(r->index), nullptr,
                          "http_status", static_cast<double>(context->m_HttpStatus), nullptr, "status",
                          ArrivedFromServer(context) ? 0.0 : -1.0, nullptr);
    // The result map is made for failed downloads too, but the sprite is reloaded only on status
    // 200 with a body, and if its slot is still filled.
    if (context->m_HttpStatus == 200 && context->m_ResponseLength > 0 && Sprite_Exists(r->index)) {
        const bool transparent = (r->flags & 2) != 0;
        CSprite* s = s_sprites[r->index];
        if (!s->LoadFromData(context->m_pResponse, context->m_ResponseLength, r->frames, (r->flags & 1) != 0,
                             transparent, (r->flags & 4) != 0, r->xorigin, r->yorigin, !transparent))
            DebugConsole->Output("Failed to decode data in Sprite_Add %s\n", context->m_pURL);
        SetIndexAndName(r->index);
        if (s_fetchedListener != nullptr) s_fetchedListener(r->index);
    }
    return 60;
}

// Frees the request made by StartFetch; clearing the pointer keeps a second call from freeing it
// again.
void AsyncCleanup(HTTP_REQ_CONTEXT* context) {
    delete static_cast<AsyncSprite*>(context->m_pUserData);
    context->m_pUserData = nullptr;
}

void StartFetch(const char* url, int index, int frames, bool precise, bool transparent, bool smooth, bool preload,
                int xorigin, int yorigin) {
    // The switches are packed into bits: precise and smooth together give 1 + 4 = 5. HttpGet
    // carries the request to the callback, and AsyncCleanup frees it.
    auto* r = new AsyncSprite{index, frames, xorigin, yorigin,
                              (precise ? 1 : 0) | (transparent ? 2 : 0) | (smooth ? 4 : 0) | (preload ? 8 : 0)};
    HttpGet(url, AsyncLoadCallback, AsyncCleanup, r);
}

}  // namespace

void Sprite_SetFetchedListener(void (*listener)(int32_t index)) { s_fetchedListener = listener; }

// Adds a slot at the end and takes ownership of the sprite. It creates the default name but
// neither registers it nor sets the sprite's own index and name, which is left to the caller.
int Sprite_AppendNew(CSprite* sprite) {
    const int index = s_count;
    GrowTable(index + 1);
    s_count = index + 1;
    s_sprites[index] = sprite;
    s_names[index] = nullptr;
    NameSlot(index);
    return index;
}

int Sprite_AddEmpty() {
    const int index = Sprite_AppendNew(new CSprite());
    SetIndexAndName(index);
    RegisterName(s_names[index], index);
    return index;
}

// Textures are made before page entries because the entries store the texture ids. Sprites drawn
// from the game's texture pages keep their borrowed entries.
void Sprite_InitTextures() {
    for (int i = 0; i < s_count; ++i)
        if (s_sprites[i] != nullptr) {
            s_sprites[i]->InitTextures();
            s_sprites[i]->InitPageEntries();
        }
}

// The slot is added before loading. A web address returns its index at once with an empty sprite
// that is filled when the download arrives, while a file that cannot be found or loaded has its
// slot removed again and gives -1.
int Sprite_Add(const char* name, int frames, bool precise, bool transparent, bool smooth, bool preload, int xorigin,
               int yorigin) {
    if (name == nullptr) return -1;
    const int index = Sprite_AppendNew(new CSprite());
    if (IsUrl(name)) {
        RegisterName(s_names[index], index);
        StartFetch(name, index, frames, precise, transparent, smooth, preload, xorigin, yorigin);
        return index;
    }
    char path[1024];
    bool ok = Resolve(name, path, sizeof path);
    if (ok && IsVectorFile(path)) {
        ok = s_sprites[index]->LoadVectorFile(path, xorigin, yorigin);
    } else if (ok) {
        CSprite* s = s_sprites[index];
        ok = s->LoadFromFile(path, frames, precise, transparent, smooth, xorigin, yorigin, !transparent);
        // Set after loading, because LoadFromPixels turns preloading on for itself.
        if (ok) s->m_preload = preload;
    }
    if (!ok) {
        DropLastSlot();
        return -1;
    }
    SetIndexAndName(index);
    RegisterName(s_names[index], index);
    return index;
}

int Sprite_AddAlpha(const char* path, int frames, bool precise, int xorigin, int yorigin) {
    char resolved[1024];
    // The file is resolved before a slot is added, so a missing one leaves the table untouched.
    if (path == nullptr || !Resolve(path, resolved, sizeof resolved)) return -1;
    const int index = Sprite_AppendNew(new CSprite());
    RegisterName(s_names[index], index);
    if (!s_sprites[index]->LoadFromFile(resolved, frames, precise, true, false, xorigin, yorigin, true)) {
        DropLastSlot();
        return -1;
    }
    SetIndexAndName(index);
    return index;
}

// Loads new content into an existing slot, which may be an emptied one, so the sprite keeps its
// number. For a web address it starts the download and answers false, because nothing has been
// replaced yet.
bool Sprite_Replace(int index, const char* name, int frames, bool precise, bool transparent, bool smooth,
                    bool preload, int xorigin, int yorigin) {
    if (index < 0 || index >= s_count || name == nullptr) return false;
    if (IsUrl(name)) {
        // The slot needs a sprite now, or the callback's Sprite_Exists test would discard the
        // download.
        if (s_sprites[index] == nullptr) s_sprites[index] = new CSprite();
        StartFetch(name, index, frames, precise, transparent, smooth, preload, xorigin, yorigin);
        return false;
    }
    char path[1024];
    if (!Resolve(name, path, sizeof path)) return false;
    if (s_sprites[index] == nullptr) s_sprites[index] = new CSprite();
    if (s_names[index] == nullptr) NameSlot(index);
    const bool ok = IsVectorFile(path) ? s_sprites[index]->LoadVectorFile(path, xorigin, yorigin)
                                       : s_sprites[index]->LoadFromFile(path, frames, precise, transparent, smooth,
                                                                        xorigin, yorigin, !transparent);
    SetIndexAndName(index);
    // Removing the pair before adding it leaves one registration for this index, whether the name
    // was already known or has just been made by NameSlot.
    UnregisterName(s_names[index], index);
    RegisterName(s_names[index], index);
    return ok;
}

bool Sprite_ReplaceAlpha(int index, const char* path, int frames, bool precise, int xorigin, int yorigin) {
    if (index < 0 || index >= s_count || path == nullptr) return false;
    char resolved[1024];
    if (!Resolve(path, resolved, sizeof resolved)) return false;
    if (s_sprites[index] == nullptr) s_sprites[index] = new CSprite();
    if (s_names[index] == nullptr) NameSlot(index);
    return s_sprites[index]->LoadFromFile(resolved, frames, precise, true, false, xorigin, yorigin, true);
}

int Sprite_Duplicate(int index) {
    if (!Sprite_Exists(index)) return -1;
    // Stays valid across the append below, which may move the pointer array but not the sprite
    // itself.
    const CSprite* source = s_sprites[index];
    const int n = Sprite_AppendNew(new CSprite());
    RegisterName(s_names[n], n);
    CSprite* copy = s_sprites[n];
    copy->Assign(source);
    // Applies to a copy that has frames on texture pages but no bitmaps: its pixels are read back
    // so that it gets textures and entries of its own.
    if (copy->m_bitmapCount == 0 && copy->m_numb > 0 && copy->m_ppTPE != nullptr && copy->ReadBackBitmaps()) {
        // Entries a page held reduced draw at their full size again.
        const int frames = copy->m_numb;
        int* factor = static_cast<int*>(MM_ALLOC(static_cast<size_t>(frames) * sizeof(int)));
        for (int f = 0; f < frames; ++f) {
            const ZRTPageEntry* e = copy->m_ppTPE[f];
            // How far the page shrank the frame: cropWidth 64 with width 32 gives 2. A missing
            // entry or a quotient of 0 counts as 1, meaning no scaling. It must be read before the
            // borrowed entries are let go.
            factor[f] = (e != nullptr && e->width > 0 && e->cropWidth / e->width > 0) ? e->cropWidth / e->width : 1;
        }
        MM_FREE(copy->m_ppTPE);  // shared entries, not owned
        // Must be null before InitTextures and InitPageEntries, since both return early while
        // borrowed entries are set.
        copy->m_ppTPE = nullptr;
        copy->InitTextures();
        copy->InitPageEntries();
        for (int f = 0; f < frames && f < copy->m_ownedPageEntryCount; ++f) {
            ZRTPageEntry* e = copy->m_ppTPE[f];
            // A new entry has the size of its bitmap, so with factor 2 a width of 32 gets
            // cropWidth 64, while width itself stays 32.
            e->cropWidth = static_cast<int16_t>(e->cropWidth * factor[f]);
            e->cropHeight = static_cast<int16_t>(e->cropHeight * factor[f]);
            e->originalWidth = e->cropWidth;
            e->originalHeight = e->cropHeight;
        }
        MM_FREE(factor);
    }
    SetIndexAndName(n);
    return n;
}

// Makes the destination slot a copy of the source, creating a sprite and a name there if it was
// empty. A source equal to the destination skips the copy and still succeeds.
bool Sprite_Assign(int destination, int source) {
    if (!Sprite_Exists(source) || destination < 0 || destination >= s_count) return false;
    if (s_sprites[destination] == nullptr) s_sprites[destination] = new CSprite();
    if (s_names[destination] == nullptr) NameSlot(destination);
    if (destination != source) s_sprites[destination]->Assign(s_sprites[source]);
    // The destination keeps its own number and name, whatever Assign copied from the source.
    SetIndexAndName(destination);
    return true;
}
