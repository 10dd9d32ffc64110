/*
 * Fills a room's layer list from three sources: a ROOM section of the game file, another room in
 * memory, or a saved-game buffer, and writes a layer back to such a buffer. File offsets are
 * range-checked through SectionReader before the bytes behind them are loaded, and one bad record
 * empties the whole room. Rooms built from the file may borrow names and tile cells from the file
 * block, so that block must outlive them; copying a room gives tilemaps cells of their own. The
 * saved form carries no tags or field names, so LayerWriteSaved and LayerReadSaved must keep
 * exactly the same order of values.
 */
#include "room/layers/layer_data.h"

#include <cstring>

#include "value/buffer/buffer.h"
#include "foundation/memory_manager.h"
#include "room/layers/layer.h"
#include "room/layers/layer_manager.h"
#include "room/room.h"
#include "foundation/data_bytes.h"
#include "value/rvalue_convert.h"

namespace {

// Sizes in bytes, each being the offset of the last word read plus its four bytes. The layer head
// ends with the word at 32, hence 36; a tilemap adds words at 36, 40 and 44, so its cells start at
// 48. Reading a further field means raising the matching size, or the range check no longer covers
// it.
constexpr uint64_t kLayerHead = 36;
constexpr uint64_t kBackgroundEnd = 76;
constexpr uint64_t kTileEntrySize = 48;
constexpr uint64_t kSpriteEntrySize = 44;
constexpr uint64_t kTilemapHead = 48;

int32_t I32(const uint8_t* p) { return static_cast<int32_t>(LoadU32(p)); }
// The bits are copied with memcpy because reading an integer through a float pointer would break
// the aliasing rules.
float F32(const uint8_t* p) {
    const uint32_t bits = LoadU32(p);
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

// A packed colour keeps its alpha in the top byte and the blend in the low 24 bits. 0x80FF0000
// gives blend 0xFF0000 here and alpha 128 / 255, about 0.5, in AlphaOf.
int32_t BlendOf(uint32_t colour) { return static_cast<int32_t>(colour & 0xFFFFFFu); }
float AlphaOf(uint32_t colour) { return static_cast<float>(colour >> 24) / 255.0f; }

// Range checks over the whole file block. The methods report a failure with the room's name and
// hand back the report's result, so callers only pass the false on. Offsets are 64-bit, so adding
// a record size to a 32-bit file offset cannot wrap.
struct SectionReader {
    const uint8_t* file;
    uint64_t size;
    const char* roomName;

    // An optional name: 0 is none, anything else must be a text inside the file.
    bool Name(uint32_t at, const char** out, const char* what) const {
        *out = nullptr;
        if (at == 0) return true;
        if (!TextFits(file, size, at)) {
            return ReportBadChunk("ROOM", "room %s: the %s name is not a text inside the file", roomName, what);
        }
        *out = reinterpret_cast<const char*>(file + at);
        return true;
    }
    // A u32 count at `at` followed by that many u32 words, all inside the file.
    bool List(uint64_t at, uint32_t* count, const char* what) const {
        if (!ReadU32At(file, size, at, count)) {
            return ReportBadChunk("ROOM", "room %s: the %s list at %llu runs past the end of the file", roomName,
                                  what, static_cast<unsigned long long>(at));
        }
        // Dividing the space left avoids the overflow that multiplying the count could cause. With
        // size 100 and a list at 80, 16 bytes follow the count, so at most 4 entries pass. The
        // subtraction cannot go below zero, as the count itself was just read from inside the
        // file.
        if (*count > (size - at - 4) / 4) {
            return ReportBadChunk("ROOM", "room %s: the %s list at %llu holds %u entries, more than the file", roomName,
                                  what, static_cast<unsigned long long>(at), *count);
        }
        return true;
    }
    // Offset 0 is refused even though it lies inside the file, so an empty slot in an offset table
    // counts as bad data, unlike a zero name offset, which means no name.
    bool Record(uint64_t at, uint64_t length, const char* what) const {
        if (at == 0 || !RangeFits(size, at, length)) {
            return ReportBadChunk("ROOM", "room %s: a %s record at %llu does not fit the file", roomName, what,
                                  static_cast<unsigned long long>(at));
        }
        return true;
    }
};

// Elements from the game file carry no id of their own, so a fresh one is given before the element
// is linked and entered in the room's records. Callers fill in the element first.
void AddBuilt(CRoom* room, CLayer* layer, CLayerElementBase* e) {
    e->m_id = LayerNextElementId();
    LayerInsertElementFront(layer, e);
    LayerEnterElement(&room->m_layers, e);
}

// Builds one layer from the record at `at`. The common head is 36 bytes; what follows depends on
// the type word at offset 8. A false return can leave a partly filled layer in the room, which
// LayerBuildFromData then clears.
bool BuildLayer(CRoom* room, const SectionReader& r, uint64_t at) {
    if (!r.Record(at, kLayerHead, "layer")) return false;
    const uint8_t* p = r.file + at;
    const char* name = nullptr;
    if (!r.Name(LoadU32(p), &name, "layer")) return false;
    const int32_t type = I32(p + 8);

    // The type-specific part is checked before the layer is taken.
    switch (type) {
    case 1:
        if (!r.Record(at, kBackgroundEnd, "background layer")) return false;
        break;
    case 2:
    case 3:
    case 4:
        // Covers only the word at offset 36, which these three types share. Longer parts, such as
        // the second offset of type 3 or the size of type 4, are checked in their own cases below.
        if (!r.Record(at, kLayerHead + 4, "layer")) return false;
        break;
    default:
        break;
    }

    CLayer* layer = LayerNewLayer();
    // The name points into the file block, so it is marked as not owned and must not be freed with
    // the layer.
    layer->m_pName = name;
    layer->m_nameOwned = false;
    layer->m_id = I32(p + 4);
    layer->m_depth = I32(p + 12);
    layer->m_xoffset = F32(p + 16);
    layer->m_yoffset = F32(p + 20);
    layer->m_hspeed = F32(p + 24);
    layer->m_vspeed = F32(p + 28);
    layer->m_visible = I32(p + 32) != 0;
    // Linked into the room before its elements are built, so that when a later record fails,
    // clearing the room also reaches this layer and the elements already added to it.
    LayerInsertByDepth(room, layer);
    LayerNoteDataLayerId(layer->m_id);

    switch (type) {
    case 1: {
        CLayerBackgroundElement* e = LayerNewBackgroundElement();
        SLayerBackground* b = e->m_pBackground;
        b->visible = I32(p + 36) != 0;
        b->foreground = I32(p + 40) != 0;
        b->sprite = I32(p + 44);
        b->htiled = I32(p + 48) != 0;
        b->vtiled = I32(p + 52) != 0;
        b->stretch = I32(p + 56) != 0;
        const uint32_t colour = LoadU32(p + 60);
        b->blend = BlendOf(colour);
        b->alpha = AlphaOf(colour);
        b->imageIndex = F32(p + 64);
        b->imageSpeed = F32(p + 68);
        b->speedType = I32(p + 72);
        // The record has no scale fields: the words from 36 to 72 are all used above, so both
        // scales start at 1.
        b->xscale = b->yscale = 1.0f;
        e->m_pName = layer->m_pName;
        AddBuilt(room, layer, e);
        return true;
    }
    case 2: {
        uint32_t count = 0;
        if (!r.List(at + 36, &count, "instance")) return false;
        for (uint32_t i = 0; i < count; ++i) {
            CLayerInstanceElement* e = LayerNewInstanceElement();
            // The count sits at offset 36, so the ids start at 40; the third one, i = 2, is at 48.
            // List has already proved that all of them lie inside the file.
            e->m_instanceID = I32(p + 40 + 4ull * i);
            AddBuilt(room, layer, e);
        }
        return true;
    }
    case 3: {
        // Words 36 and 40 are file offsets of two tables, tiles and then sprites. Each table is a
        // count followed by offsets of the entries themselves.
        const uint32_t tilesAt = LoadU32(p + 36);
        uint32_t spritesAt = 0;
        // Reading the word at 40 fails only if the record's 44 bytes do not fit, so the Record
        // call here fails too and serves to report the error and return false.
        if (!ReadU32At(r.file, r.size, at + 40, &spritesAt)) return r.Record(at, kLayerHead + 8, "assets layer");
        uint32_t tileCount = 0, spriteCount = 0;
        // An offset of 0 means there is no such list; the count stays 0 and its loop is skipped.
        // Both lists are checked before the first element is made.
        if (tilesAt != 0 && !r.List(tilesAt, &tileCount, "tile")) return false;
        if (spritesAt != 0 && !r.List(spritesAt, &spriteCount, "sprite")) return false;
        for (uint32_t i = 0; i < tileCount; ++i) {
            // The table slot is known to be inside the file, but the offset stored in it is not,
            // so every entry gets its own check before it is read.
            const uint64_t entry = LoadU32(r.file + tilesAt + 4 + 4ull * i);
            if (!r.Record(entry, kTileEntrySize, "tile")) return false;
            const uint8_t* t = r.file + entry;
            CLayerTileElement* e = LayerNewTileElement();
            e->m_visible = true;
            // Positions are stored as whole numbers in the file and kept as floats in the element.
            // The bytes from 28 to 35 of a tile entry are not read.
            e->m_x = static_cast<float>(I32(t));
            e->m_y = static_cast<float>(I32(t + 4));
            e->m_sprite = I32(t + 8);
            e->m_left = I32(t + 12);
            e->m_top = I32(t + 16);
            e->m_width = I32(t + 20);
            e->m_height = I32(t + 24);
            e->m_xscale = F32(t + 36);
            e->m_yscale = F32(t + 40);
            const uint32_t colour = LoadU32(t + 44);
            e->m_blend = BlendOf(colour);
            e->m_alpha = AlphaOf(colour);
            AddBuilt(room, layer, e);
        }
        for (uint32_t i = 0; i < spriteCount; ++i) {
            const uint64_t entry = LoadU32(r.file + spritesAt + 4 + 4ull * i);
            if (!r.Record(entry, kSpriteEntrySize, "sprite")) return false;
            const uint8_t* s = r.file + entry;
            const char* spriteName = nullptr;
            if (!r.Name(LoadU32(s), &spriteName, "sprite element")) return false;
            CLayerSpriteElement* e = LayerNewSpriteElement();
            e->m_pName = spriteName;
            e->m_sprite = I32(s + 4);
            e->m_x = static_cast<float>(I32(s + 8));
            e->m_y = static_cast<float>(I32(s + 12));
            e->m_xscale = F32(s + 16);
            e->m_yscale = F32(s + 20);
            const uint32_t colour = LoadU32(s + 24);
            e->m_blend = BlendOf(colour);
            e->m_alpha = AlphaOf(colour);
            e->m_imageSpeed = F32(s + 28);
            e->m_speedType = I32(s + 32);
            e->m_imageIndex = F32(s + 36);
            e->m_angle = F32(s + 40);
            AddBuilt(room, layer, e);
        }
        return true;
    }
    case 4: {
        if (!r.Record(at, kTilemapHead, "tilemap layer")) return false;
        const int32_t width = I32(p + 40);
        const int32_t height = I32(p + 44);
        // Negative sizes must go before the casts below, which would turn them into huge unsigned
        // values.
        if (width < 0 || height < 0) {
            return ReportBadChunk("ROOM", "room %s: tilemap layer %d has a negative size", r.roomName, layer->m_id);
        }
        // Cannot overflow: each side is below 2^31, so the product stays below 2^62 and the byte
        // count, four times that, still fits in 64 bits. A 40 by 30 map has 1200 cells and needs
        // 4800 bytes after the head.
        const uint64_t cells = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
        if (!RangeFits(r.size, at + kTilemapHead, cells * 4)) {
            return ReportBadChunk("ROOM", "room %s: the cells of tilemap layer %d run past the end of the file",
                                  r.roomName, layer->m_id);
        }
        CLayerTilemapElement* e = LayerNewTilemapElement();
        e->m_pName = layer->m_pName;
        e->m_tileSet = I32(p + 36);
        e->m_width = width;
        e->m_height = height;
        if (cells > 0) {
            const uint8_t* data = p + kTilemapHead;
            // Cells are used in place only when the address suits a uint32_t. Otherwise they are
            // loaded one by one into an owned block. m_cellsOwned records which case holds, so
            // that borrowed file memory is never freed as if it had been allocated.
            if (reinterpret_cast<uintptr_t>(data) % alignof(uint32_t) == 0) {
                // In place: the block is little-endian like the cells.
                e->m_pCells = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(data));
                e->m_cellsOwned = false;
            } else {
                e->m_pCells = static_cast<uint32_t*>(MM_ALLOC(cells * 4));
                for (uint64_t c = 0; c < cells; ++c) e->m_pCells[c] = LoadU32(data + 4 * c);
                e->m_cellsOwned = true;
            }
        }
        AddBuilt(room, layer, e);
        return true;
    }
    // Any other type still yields a layer with its depth, offsets and speeds, but with no
    // elements.
    default:
        return true;
    }
}

// Saved-game values.
void PutS32(IBuffer* b, int32_t v) {
    // Integers travel as real values; a double holds every 32-bit integer exactly, signed or
    // unsigned, so nothing is lost on the way to the buffer.
    RValue r{};
    r.val = v;
    r.kind = KIND_REAL;
    b->Write(eBuffer_S32, &r);
}
void PutU32(IBuffer* b, uint32_t v) {
    RValue r{};
    r.val = v;
    r.kind = KIND_REAL;
    b->Write(eBuffer_U32, &r);
}
void PutF32(IBuffer* b, float v) {
    RValue r{};
    r.val = v;
    r.kind = KIND_REAL;
    b->Write(eBuffer_F32, &r);
}

// Reads saved values with a sticky error flag: after the first failed read `ok` stays false, the
// buffer is not read through Get again and every getter yields 0. Callers can thus read a whole
// record and test `ok` once before using it.
struct SavedReader {
    IBuffer* b;
    bool ok = true;

    double Get(int32_t type) {
        RValue r{};
        r.kind = KIND_REAL;
        if (!ok || b->Read(type, &r) != 0) {
            ok = false;
            RValue_Free(&r);
            return 0.0;
        }
        const double v = RValue_ToReal(&r);  // integers come back as int32 or int64 values
        RValue_Free(&r);
        return v;
    }
    int32_t S32() { return static_cast<int32_t>(Get(eBuffer_S32)); }
    uint32_t U32() { return static_cast<uint32_t>(Get(eBuffer_U32)); }
    float F32v() { return static_cast<float>(Get(eBuffer_F32)); }
    // Flags are saved as the S32 values 1 and 0, so 0.5 splits them; a failed read gives 0 and so
    // false.
    bool Bool() { return Get(eBuffer_S32) > 0.5; }
    int32_t Remaining() const { return b->m_UsedSize - b->m_Position; }
    // A count of records of at least minBytes each, bounded by what remains.
    int32_t Count(int32_t minBytes) {
        // The count is consumed first, so Remaining covers only what follows it. With 120 bytes
        // left and records of 52 bytes, a count of 2 passes and 3 sets the error flag. This keeps
        // a damaged count from driving a long loop.
        const int32_t n = S32();
        if (!ok) return 0;
        const int32_t left = Remaining();
        if (n < 0 || left < 0 || n > left / minBytes) {
            ok = false;
            return 0;
        }
        return n;
    }
};

// Unlike AddBuilt, this sets no id itself and leaves the linking to LayerAddElement, telling it
// whether the room is the current one.
void AddRestored(CRoom* room, CLayer* layer, CLayerElementBase* e) {
    LayerAddElement(room, layer, e, room == g_pCurrentRoom);
}

}  // namespace

// Builds all layers or none: the first bad record clears the room and returns false. Section
// offset 0 means the room has no layer data and counts as success, as do a null room or file. The
// pools are set up first, even on those early returns.
bool LayerBuildFromData(CRoom* room, const uint8_t* file, uint64_t fileSize, uint64_t section) {
    LayerPoolsInit();
    if (room == nullptr || file == nullptr || section == 0) return true;
    SectionReader r{file, fileSize, room->m_pName != nullptr ? room->m_pName : "?"};
    uint32_t count = 0;
    if (!r.List(section, &count, "layer")) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = LoadU32(file + section + 4 + 4ull * i);
        if (!BuildLayer(room, r, at)) {
            LayerClearRoom(room);
            return false;
        }
    }
    return true;
}

// Replaces the layers of `live` with copies of those in `stored`. A null `stored` just leaves
// `live` empty. The two must be different rooms, because `live` is cleared before the source is
// walked.
void LayerCopyRoom(CRoom* live, const CRoom* stored) {
    if (live == nullptr) return;
    LayerClearRoom(live);
    if (stored == nullptr) return;
    SRoomLayers& rl = live->m_layers;
    for (const CLayer* src = stored->m_layers.m_pFirst; src != nullptr; src = src->m_pNext) {
        CLayer* layer = LayerNewLayer();
        layer->m_id = src->m_id;
        layer->m_depth = src->m_depth;
        layer->m_xoffset = src->m_xoffset;
        layer->m_yoffset = src->m_yoffset;
        layer->m_hspeed = src->m_hspeed;
        layer->m_vspeed = src->m_vspeed;
        layer->m_visible = src->m_visible;
        layer->m_beginScript = src->m_beginScript;
        layer->m_endScript = src->m_endScript;
        layer->m_shaderID = src->m_shaderID;
        // -1 stands for no script, so the script instance is only requested when at least one of
        // the two is set.
        if (layer->m_beginScript != -1 || layer->m_endScript != -1) LayerEnsureScriptInstance();
        // An owned name is duplicated, since two layers holding the same allocation would both
        // free it. A borrowed name can be shared as a plain pointer.
        if (src->m_pName != nullptr && src->m_nameOwned) {
            const size_t len = strlen(src->m_pName);
            char* copy = static_cast<char*>(MM_ALLOC(len + 1));
            memcpy(copy, src->m_pName, len + 1);
            layer->m_pName = copy;
            layer->m_nameOwned = true;
        } else {
            layer->m_pName = src->m_pName;
        }
        for (const CLayerElementBase* se = src->m_pFront; se != nullptr; se = se->m_pNext) {
            CLayerElementBase* copy = nullptr;
            switch (se->m_type) {
            case eLayerElementType_Background: {
                auto* s = static_cast<const CLayerBackgroundElement*>(se);
                if (s->m_pBackground == nullptr) break;
                // The new element comes with its own background block, and the assignment copies
                // the values into it, so the two rooms do not share one.
                CLayerBackgroundElement* e = LayerNewBackgroundElement();
                *e->m_pBackground = *s->m_pBackground;
                copy = e;
                break;
            }
            case eLayerElementType_Instance: {
                CLayerInstanceElement* e = LayerNewInstanceElement();
                e->m_instanceID = static_cast<const CLayerInstanceElement*>(se)->m_instanceID;
                copy = e;
                break;
            }
            case eLayerElementType_Sprite: {
                auto* s = static_cast<const CLayerSpriteElement*>(se);
                // The whole-struct copy also brings over the source's list links and layer
                // pointer, which is why these are reset before the copy is linked in.
                CLayerSpriteElement* e = LayerNewSpriteElement();
                *e = *s;
                copy = e;
                break;
            }
            case eLayerElementType_Tilemap: {
                auto* s = static_cast<const CLayerTilemapElement*>(se);
                CLayerTilemapElement* e = LayerNewTilemapElement();
                e->m_tileSet = s->m_tileSet;
                e->m_x = s->m_x;
                e->m_y = s->m_y;
                e->m_width = s->m_width;
                e->m_height = s->m_height;
                e->m_frame = s->m_frame;
                // The live tilemap always gets its own cells, even if the source borrows them from
                // the file, so changes to one room's cells do not show in the other. Without cells
                // or with an empty size, no block is allocated here.
                if (s->m_pCells != nullptr && s->m_width > 0 && s->m_height > 0) {
                    const size_t bytes = sizeof(uint32_t) * static_cast<size_t>(s->m_width) * s->m_height;
                    e->m_pCells = static_cast<uint32_t*>(MM_ALLOC(bytes));
                    memcpy(e->m_pCells, s->m_pCells, bytes);
                    e->m_cellsOwned = true;
                }
                copy = e;
                break;
            }
            case eLayerElementType_ParticleSystem: {
                CLayerParticleElement* e = LayerNewParticleSystemElement();
                // Only the id is copied here, so both elements refer to the same particle system.
                e->m_systemID = static_cast<const CLayerParticleElement*>(se)->m_systemID;
                copy = e;
                break;
            }
            case eLayerElementType_Tile: {
                auto* s = static_cast<const CLayerTileElement*>(se);
                CLayerTileElement* e = LayerNewTileElement();
                *e = *s;
                copy = e;
                break;
            }
            default:
                break;
            }
            // Reached with null for an unhandled type or a background element without its block;
            // such elements are left out of the copy.
            if (copy == nullptr) continue;
            // Ids are kept, not renewed as in AddBuilt. The name test below compares pointers, not
            // text: an element that shares its layer's name must follow the layer's new copy, or
            // it would point at a string the source layer may free.
            copy->m_id = se->m_id;
            // Names of elements point into the game data or at their layer's name.
            copy->m_pName = se->m_pName == src->m_pName ? layer->m_pName : se->m_pName;
            // The copy starts as not set up and unlinked, whatever state the source was in. This
            // must come before the insertion below, which sets up its links in the new list.
            copy->m_bSetUp = false;
            copy->m_pNext = copy->m_pPrev = nullptr;
            copy->m_pLayer = nullptr;
            LayerInsertElementFront(layer, copy);
            LayerEnterElement(&rl, copy);
        }
        // The stored order is by depth already: each goes after the ones before it.
        LayerInsertByDepth(live, layer);
    }
}

// Writes the layer's head, then four groups in fixed order: backgrounds, tilemaps, sprites and
// tiles, each led by its count. Instance and particle system elements are not written. Adding or
// moving a value here needs the same change in LayerReadSaved and in its record sizes.
void LayerWriteSaved(const CLayer* layer, IBuffer* b) {
    if (layer == nullptr || b == nullptr) return;
    PutS32(b, layer->m_id);
    b->WriteString(layer->m_pName);
    PutS32(b, layer->m_depth);
    PutF32(b, layer->m_xoffset);
    PutF32(b, layer->m_yoffset);
    PutF32(b, layer->m_hspeed);
    PutF32(b, layer->m_vspeed);
    PutS32(b, layer->m_visible ? 1 : 0);
    PutS32(b, layer->m_dynamic ? 1 : 0);
    PutS32(b, layer->m_beginScript);
    PutS32(b, layer->m_endScript);
    PutS32(b, layer->m_shaderID);

    // Must skip exactly what the writing loops skip. If a background without its block were
    // counted but not written, the reader would take the following values for the missing record
    // and everything after it would shift.
    auto countOf = [layer](int32_t kind) {
        int32_t n = 0;
        for (const CLayerElementBase* e = layer->m_pFront; e != nullptr; e = e->m_pNext) {
            if (e->m_type != kind) continue;
            if (kind == eLayerElementType_Background &&
                static_cast<const CLayerBackgroundElement*>(e)->m_pBackground == nullptr) {
                continue;
            }
            ++n;
        }
        return n;
    };

    PutS32(b, countOf(eLayerElementType_Background));
    for (const CLayerElementBase* e = layer->m_pFront; e != nullptr; e = e->m_pNext) {
        if (e->m_type != eLayerElementType_Background) continue;
        const SLayerBackground* g = static_cast<const CLayerBackgroundElement*>(e)->m_pBackground;
        if (g == nullptr) continue;
        PutS32(b, g->visible ? 1 : 0);
        PutS32(b, g->foreground ? 1 : 0);
        PutS32(b, g->sprite);
        PutS32(b, g->htiled ? 1 : 0);
        PutS32(b, g->vtiled ? 1 : 0);
        PutF32(b, g->xscale);
        PutF32(b, g->yscale);
        PutS32(b, g->stretch ? 1 : 0);
        PutS32(b, g->blend);
        PutF32(b, g->alpha);
        PutF32(b, g->imageIndex);
        PutF32(b, g->imageSpeed);
        PutS32(b, g->speedType);
    }
    PutS32(b, countOf(eLayerElementType_Tilemap));
    for (const CLayerElementBase* e = layer->m_pFront; e != nullptr; e = e->m_pNext) {
        if (e->m_type != eLayerElementType_Tilemap) continue;
        auto* t = static_cast<const CLayerTilemapElement*>(e);
        const bool hasCells = t->m_pCells != nullptr && t->m_width > 0 && t->m_height > 0;
        PutS32(b, t->m_tileSet);
        b->WriteString(t->m_pName);
        PutF32(b, t->m_x);
        PutF32(b, t->m_y);
        // A map without usable cells is saved as 0 by 0, so the reader, which derives the cell
        // count from these two numbers, expects none.
        PutS32(b, hasCells ? t->m_width : 0);
        PutS32(b, hasCells ? t->m_height : 0);
        PutF32(b, t->m_frame);
        if (hasCells) {
            const int64_t n = static_cast<int64_t>(t->m_width) * t->m_height;
            for (int64_t c = 0; c < n; ++c) PutU32(b, t->m_pCells[c]);
        }
        PutU32(b, t->m_mask);
    }
    PutS32(b, countOf(eLayerElementType_Sprite));
    for (const CLayerElementBase* e = layer->m_pFront; e != nullptr; e = e->m_pNext) {
        if (e->m_type != eLayerElementType_Sprite) continue;
        auto* s = static_cast<const CLayerSpriteElement*>(e);
        PutS32(b, s->m_sprite);
        PutF32(b, s->m_imageSpeed);
        PutS32(b, s->m_speedType);
        PutF32(b, s->m_xscale);
        PutF32(b, s->m_yscale);
        PutF32(b, s->m_angle);
        // The cast keeps the bits: a blend of -1 is written as 4294967295 and the reader casts it
        // back to -1.
        PutU32(b, static_cast<uint32_t>(s->m_blend));
        PutF32(b, s->m_alpha);
        PutF32(b, s->m_x);
        PutF32(b, s->m_y);
    }
    PutS32(b, countOf(eLayerElementType_Tile));
    for (const CLayerElementBase* e = layer->m_pFront; e != nullptr; e = e->m_pNext) {
        if (e->m_type != eLayerElementType_Tile) continue;
        auto* t = static_cast<const CLayerTileElement*>(e);
        PutS32(b, t->m_visible ? 1 : 0);
        PutS32(b, t->m_sprite);
        PutF32(b, t->m_x);
        PutF32(b, t->m_y);
        PutS32(b, t->m_width);
        PutS32(b, t->m_height);
        PutF32(b, t->m_xscale);
        PutF32(b, t->m_yscale);
        // Fills the slot that the reader loads into m_reserved and keeps the tile record at 13
        // values.
        PutF32(b, 0.0f);
        PutU32(b, static_cast<uint32_t>(t->m_blend));
        PutF32(b, t->m_alpha);
        PutS32(b, t->m_left);
        PutS32(b, t->m_top);
    }
}

// Rebuilds one layer from what LayerWriteSaved wrote. If the head cannot be read, the room is
// untouched. If a later group fails, the result is also false, but the layer stays in the room
// with the elements added so far.
bool LayerReadSaved(CRoom* room, IBuffer* buffer) {
    if (room == nullptr || buffer == nullptr) return false;
    SavedReader r{buffer};
    const int32_t id = r.S32();
    char* name = r.ok ? buffer->ReadString() : nullptr;
    const int32_t depth = r.S32();
    // Separate declarators are initialised from left to right, so the four reads follow the
    // stream. As arguments of one call they could run in any order.
    const float xo = r.F32v(), yo = r.F32v(), hs = r.F32v(), vs = r.F32v();
    const bool visible = r.Bool();
    const bool automatic = r.Bool();
    const int32_t beginScript = r.S32();
    const int32_t endScript = r.S32();
    const int32_t shader = r.S32();
    if (!r.ok) {
        // ReadString hands over an allocated string. No layer has taken it yet, so it is released
        // here; on success the layer owns it through m_nameOwned.
        MM_FREE(name);
        return false;
    }
    CLayer* layer = LayerNewLayer();
    layer->m_id = id;
    layer->m_pName = name;
    layer->m_nameOwned = name != nullptr;
    layer->m_depth = depth;
    layer->m_xoffset = xo;
    layer->m_yoffset = yo;
    layer->m_hspeed = hs;
    layer->m_vspeed = vs;
    layer->m_visible = visible;
    layer->m_dynamic = automatic;
    layer->m_beginScript = beginScript;
    layer->m_endScript = endScript;
    layer->m_shaderID = shader;
    if (beginScript != -1 || endScript != -1) LayerEnsureScriptInstance();
    LayerInsertByDepth(room, layer);

    // The smallest record size given to Count is the number of four-byte values per record, here
    // 13, or 52 bytes. It must follow the record layout.
    const int32_t backgrounds = r.Count(13 * 4);
    for (int32_t i = 0; i < backgrounds && r.ok; ++i) {
        SLayerBackground g{};
        g.visible = r.Bool();
        g.foreground = r.Bool();
        g.sprite = r.S32();
        g.htiled = r.Bool();
        g.vtiled = r.Bool();
        g.xscale = r.F32v();
        g.yscale = r.F32v();
        g.stretch = r.Bool();
        g.blend = r.S32();
        g.alpha = r.F32v();
        g.imageIndex = r.F32v();
        g.imageSpeed = r.F32v();
        g.speedType = r.S32();
        // A record cut short is dropped before an element is made from it. The sprite and tile
        // loops do the same.
        if (!r.ok) break;
        CLayerBackgroundElement* e = LayerNewBackgroundElement();
        *e->m_pBackground = g;
        AddRestored(room, layer, e);
    }
    const int32_t tilemaps = r.ok ? r.Count(8 * 4) : 0;
    for (int32_t i = 0; i < tilemaps && r.ok; ++i) {
        const int32_t tileSet = r.S32();
        // The string still has to be read, as it lies between the tile set and the position;
        // skipping it would misplace every later value.
        MM_FREE(r.ok ? buffer->ReadString() : nullptr);  // the element takes no saved name
        const float x = r.F32v(), y = r.F32v();
        const int32_t width = r.S32(), height = r.S32();
        const float frame = r.F32v();
        if (!r.ok || width < 0 || height < 0) {
            r.ok = false;
            break;
        }
        const int64_t cells = static_cast<int64_t>(width) * height;
        // Checked before allocating, so a damaged size cannot ask for more memory than the buffer
        // could fill. The 4 bytes taken off are the mask after the cells: a 2 by 3 map needs 24 +
        // 4 = 28 bytes, and with 27 left only 5 cells would pass.
        if (cells > (r.Remaining() - 4) / 4) {
            r.ok = false;
            break;
        }
        CLayerTilemapElement* e = LayerNewTilemapElement();
        e->m_tileSet = tileSet;
        e->m_x = x;
        e->m_y = y;
        e->m_width = width;
        e->m_height = height;
        e->m_frame = frame;
        if (cells > 0) {
            e->m_pCells = static_cast<uint32_t*>(MM_ALLOC_CLEAR(static_cast<size_t>(cells) * 4));
            e->m_cellsOwned = true;
            for (int64_t c = 0; c < cells; ++c) e->m_pCells[c] = r.U32();
        }
        e->m_mask = r.U32();
        AddRestored(room, layer, e);
    }
    const int32_t sprites = r.ok ? r.Count(10 * 4) : 0;
    for (int32_t i = 0; i < sprites && r.ok; ++i) {
        // Filled as a local first, so that a failed read leaves no unused element behind. The
        // record holds neither name nor image index; those keep what the local was constructed
        // with.
        CLayerSpriteElement s;
        s.m_sprite = r.S32();
        s.m_imageSpeed = r.F32v();
        s.m_speedType = r.S32();
        s.m_xscale = r.F32v();
        s.m_yscale = r.F32v();
        s.m_angle = r.F32v();
        s.m_blend = static_cast<int32_t>(r.U32());
        s.m_alpha = r.F32v();
        s.m_x = r.F32v();
        s.m_y = r.F32v();
        if (!r.ok) break;
        CLayerSpriteElement* e = LayerNewSpriteElement();
        *e = s;
        // The assignment above overwrites the base part as well, so the type is set again before
        // the element is added.
        e->m_type = eLayerElementType_Sprite;
        AddRestored(room, layer, e);
    }
    const int32_t tiles = r.ok ? r.Count(13 * 4) : 0;
    for (int32_t i = 0; i < tiles && r.ok; ++i) {
        CLayerTileElement t;
        t.m_visible = r.Bool();
        t.m_sprite = r.S32();
        t.m_x = r.F32v();
        t.m_y = r.F32v();
        t.m_width = r.S32();
        t.m_height = r.S32();
        t.m_xscale = r.F32v();
        t.m_yscale = r.F32v();
        t.m_reserved = r.F32v();
        t.m_blend = static_cast<int32_t>(r.U32());
        t.m_alpha = r.F32v();
        t.m_left = r.S32();
        t.m_top = r.S32();
        if (!r.ok) break;
        CLayerTileElement* e = LayerNewTileElement();
        *e = t;
        e->m_type = eLayerElementType_Tile;
        AddRestored(room, layer, e);
    }
    // False if any group failed; the checks on `ok` above make the groups after a failure count as
    // empty.
    return r.ok;
}
