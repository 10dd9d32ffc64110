// Tilemap element built-ins, the tile data word built-ins and the tilemap and
// tile drawing built-ins.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "room/layers/builtins/layer_builtin_helpers.h"
#include "room/layers/builtins/layer_builtins.h"
#include "room/layers/layer_manager.h"
#include "room/layers/tilemap.h"
#include "room/layers/tilemap_draw.h"
#include "room/room.h"
#include "world/instance/instance.h"
#include "sprite/background.h"
#include "value/rvalue_convert.h"

namespace {

// Resolves the first script argument to a tilemap element. The downcast is valid because the
// lookup asks for the Tilemap kind; callers handle null themselves, some with a console message
// and some quietly.
CLayerTilemapElement* TilemapArg(RValue* args) {
    return static_cast<CLayerTilemapElement*>(LB_FindElementOfKind(args, 0, eLayerElementType_Tilemap));
}

// Looks the tile set up afresh from the stored index on each call, so a tilemap may refer to a
// tile set that doesn't exist. Callers treat the resulting null differently: tilemap_set goes on
// without its range check, while the at-pixel and tile-size built-ins stop with an error.
const CBackground* TileSetOf(const CLayerTilemapElement* tm) {
    return Background_Exists(tm->m_tileSet) ? Background_Data(tm->m_tileSet) : nullptr;
}

// Puts the built-in's name in front of the text, so shared helpers can report under the name the
// script called. Text beyond the 200-byte buffer is cut off.
void NameError(const char* name, const char* what) {
    char text[200];
    snprintf(text, sizeof text, "%s() - %s", name, what);
    LB_Error(text);
}

// Finds a layer's tilemap by name: it looks for an element named like the layer itself, ignoring
// case. For a layer "Ground", an element "ground" matches. Without a match the result stays -1.
void F_TilemapGetId(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 1, "layer_tilemap_get_id")) return;
    CLayer* layer = LB_FindLayer(LayerGetTargetRoom(), args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_tilemap_get_id() - specified tilemap not found\n");
        return;
    }
    // strcasecmp needs two real strings, so an unnamed layer ends here and unnamed elements are
    // skipped in the loop.
    if (layer->m_pName == nullptr) return;
    for (CLayerElementBase* e = layer->m_pFront; e != nullptr; e = e->m_pNext) {
        if (e->m_pName != nullptr && strcasecmp(e->m_pName, layer->m_pName) == 0) {
            // The first element with the matching name decides. If it isn't a tilemap the search
            // still ends, with -1, and later elements are not considered.
            if (e->m_type == eLayerElementType_Tilemap) LB_SetReal(result, e->m_id);
            return;
        }
    }
}

// Answers 1 only if the first element with this id on the given layer is a tilemap. A wrong count
// or an unknown layer also gives 0.
void F_TilemapExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, 0.0);
    if (!LB_CheckCount(argc, 2, "layer_tilemap_exists")) return;
    CLayer* layer = LB_FindLayer(LayerGetTargetRoom(), args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_tilemap_exists() - specified tilemap not found\n");
        return;
    }
    CLayerElementBase* e = LB_FirstWithId(layer, ZRGetInt32(args, 1));
    if (e != nullptr && e->m_type == eLayerElementType_Tilemap) LB_SetReal(result, 1.0);
}

// Takes layer, x, y, tile set, width and height, the last two in cells. The size is checked before
// the element is created, so a refused request leaves nothing behind.
void F_TilemapCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 6, "layer_tilemap_create")) return;
    CRoom* room = LayerGetTargetRoom();
    CLayer* layer = LB_FindLayer(room, args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_tilemap_create() - could not find specified layer in current room\n");
        return;
    }
    int32_t width = ZRGetInt32(args, 4);
    int32_t height = ZRGetInt32(args, 5);
    // A negative size makes a tilemap without cells.
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    // Both sides are at least 0 by now, so the casts keep their values. The product is taken in 64
    // bits: 65536 by 65536 gives 4294967296, which would wrap to 0 in 32 bits and slip past the
    // limit below.
    const uint64_t cells = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (cells > kTilemapMaxCells) {
        DebugConsole->Output("layer_tilemap_create() - tilemap too large\n");
        return;
    }
    CLayerTilemapElement* e = LayerNewTilemapElement();
    e->m_x = ZRGetFloat(args, 1);
    e->m_y = ZRGetFloat(args, 2);
    // The index is stored without checking that the tile set exists; that is looked at when a
    // built-in needs the tile set.
    e->m_tileSet = ZRGetInt32(args, 3);
    e->m_width = width;
    e->m_height = height;
    // With no cells there is no buffer to allocate. The cell built-ins test m_pCells for null
    // before indexing, and tilemap_set reports such a map as 0 by 0.
    if (cells > 0) {
        // The memory is cleared, so each cell starts as data word 0, which tile_get_empty reports
        // as empty.
        e->m_pCells = static_cast<uint32_t*>(MM_ALLOC_CLEAR(cells * sizeof(uint32_t)));
        // Records that the buffer belongs to this element.
        e->m_cellsOwned = true;
    }
    LB_SetReal(result, LayerAddElement(room, layer, e, LB_TargetIsCurrent(room)));
}

// The result is -1 in every case, so it tells a script nothing about whether an element was
// removed.
void F_TilemapDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 1, "layer_tilemap_destroy")) return;
    CRoom* room = LayerGetTargetRoom();
    if (room != nullptr) LayerRemoveElement(room, ZRGetInt32(args, 0), true, false);
}

// Swaps only the tile set index. The cells keep their data words, which from now on are read
// against the new tile set. The result is -1 even on success.
void F_TilemapTileset(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 2, "tilemap_tileset")) return;
    if (CLayerTilemapElement* tm = TilemapArg(args)) tm->m_tileSet = ZRGetInt32(args, 1);
}

// The result stays -1 whether or not the position changed; an unknown tilemap is passed over
// without a message. tilemap_y behaves the same way.
void F_TilemapX(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 2, "tilemap_x")) return;
    if (CLayerTilemapElement* tm = TilemapArg(args)) tm->m_x = ZRGetFloat(args, 1);
}

void F_TilemapY(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 2, "tilemap_y")) return;
    if (CLayerTilemapElement* tm = TilemapArg(args)) tm->m_y = ZRGetFloat(args, 1);
}

// Arguments are tilemap, data word, column and row. The result is true only once the cell has been
// written; each early return leaves it false.
void F_TilemapSet(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Result_False(result);
    if (!LB_CheckCountText(argc, 4, "tilemap_set() - wrong number of arguments\n")) return;
    CLayerTilemapElement* tm = TilemapArg(args);
    if (tm == nullptr) {
        DebugConsole->Output("tilemap_set() - couldn't find specified tilemap\n");
        return;
    }
    if (tm->m_pCells == nullptr) {
        DebugConsole->Output("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
        return;
    }
    const uint32_t data = static_cast<uint32_t>(ZRGetInt32(args, 1));
    const int32_t cx = ZRGetInt32(args, 2);
    const int32_t cy = ZRGetInt32(args, 3);
    // Must come before the write, because the index below is computed without further checks. A
    // cell outside the grid is refused without a message.
    if (cx < 0 || cx >= tm->m_width || cy < 0 || cy >= tm->m_height) return;
    // The word can be checked against the tile set only if there is one. With a missing tile set
    // the word is stored unchecked.
    if (const CBackground* ts = TileSetOf(tm)) {
        if (!Tilemap_IndexFits(ts, tm, data)) {
            DebugConsole->Output("tilemap_set() - tile index outside tile set size\n");
            return;
        }
    }
    // Cells are stored row by row: in a map 10 wide, column 3 of row 2 is element 2 * 10 + 3 = 23.
    // Widening the row first keeps the product from overflowing 32 bits.
    tm->m_pCells[static_cast<int64_t>(cy) * tm->m_width + cx] = data;
    Result_True(result);
}

// The shared front of the at-pixel built-ins: the tilemap, its cells and its
// tile set, with their messages; null when any is missing.
CLayerTilemapElement* AtPixelTilemap(RValue* args, const char* name, bool corruptedWithLineEnd,
                                     const CBackground** ts) {
    // The checks run from the tilemap to its cells to its tile set, and each failure has its own
    // message. A non-null return therefore promises the caller a cell buffer and a filled-in ts.
    CLayerTilemapElement* tm = TilemapArg(args);
    if (tm == nullptr) {
        DebugConsole->Output("%s() - couldn't find specified tilemap\n", name);
        return nullptr;
    }
    if (tm->m_pCells == nullptr) {
        // The flag picks between two forms of the same text: tilemap_set_at_pixel asks for the
        // trailing line end, the queries in AtPixel do not.
        NameError(name, corruptedWithLineEnd ? "tilemap element corrupted\n" : "tilemap element corrupted");
        return nullptr;
    }
    *ts = TileSetOf(tm);
    if (*ts == nullptr) {
        NameError(name, corruptedWithLineEnd ? "could not find tileset for this map\n"
                                             : "could not find tileset for this map");
        return nullptr;
    }
    return tm;
}

// Like tilemap_set, but the cell is found from a pixel position. Here the tile set is required,
// because Tilemap_CellAtPixel takes it as input, so a missing one is an error and doesn't merely
// skip the index check.
void F_TilemapSetAtPixel(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Result_False(result);
    if (!LB_CheckCount(argc, 4, "tilemap_set_at_pixel")) return;
    const CBackground* ts = nullptr;
    CLayerTilemapElement* tm = AtPixelTilemap(args, "tilemap_set_at_pixel", true, &ts);
    if (tm == nullptr) return;
    const uint32_t data = static_cast<uint32_t>(ZRGetInt32(args, 1));
    // Left unset on purpose of the call below: they may be read only after Tilemap_CellAtPixel has
    // returned true.
    int32_t col, row;
    if (!Tilemap_CellAtPixel(ts, tm, ZRGetFloat(args, 2), ZRGetFloat(args, 3), &col, &row)) return;
    if (!Tilemap_IndexFits(ts, tm, data)) {
        DebugConsole->Output("tilemap_set_at_pixel() - tile index outside tile set count\n");
        return;
    }
    // The cell goes through Tilemap_ClampCell before it becomes an array index, the same step
    // AtPixel takes before it reads a word.
    Tilemap_ClampCell(tm, &col, &row);
    tm->m_pCells[static_cast<int64_t>(row) * tm->m_width + col] = data;
    Result_True(result);
}

// Chooses the member that GetTilemapField reports. Width and Height are the map's size in cells;
// the size of a single tile comes from GetTileSize.
enum class TmField { TileSet, X, Y, Width, Height };

// Shared body of the plain tilemap getters. A wrong count and an unknown tilemap both give -1,
// which a script can't tell apart from a tilemap whose x or y really is -1.
void GetTilemapField(RValue& result, int argc, RValue* args, const char* name, TmField field) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 1, name)) return;
    const CLayerTilemapElement* tm = TilemapArg(args);
    if (tm == nullptr) return;
    switch (field) {
    case TmField::TileSet: LB_SetReal(result, tm->m_tileSet); break;
    case TmField::X: LB_SetReal(result, tm->m_x); break;
    case TmField::Y: LB_SetReal(result, tm->m_y); break;
    case TmField::Width: LB_SetReal(result, tm->m_width); break;
    case TmField::Height: LB_SetReal(result, tm->m_height); break;
    }
}

void F_TilemapGetTileset(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { GetTilemapField(r, argc, a, "tilemap_get_tileset", TmField::TileSet); }
void F_TilemapGetX(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { GetTilemapField(r, argc, a, "tilemap_get_x", TmField::X); }
void F_TilemapGetY(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { GetTilemapField(r, argc, a, "tilemap_get_y", TmField::Y); }
void F_TilemapGetWidth(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { GetTilemapField(r, argc, a, "tilemap_get_width", TmField::Width); }
void F_TilemapGetHeight(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { GetTilemapField(r, argc, a, "tilemap_get_height", TmField::Height); }

// Reads the tile size from the tile set and not from the tilemap, so it needs both to exist.
// Unlike the getters above, it raises an error when the tilemap is there but its tile set isn't.
// The flag selects width or height.
void GetTileSize(RValue& result, int argc, RValue* args, const char* name, bool width) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 1, name)) return;
    const CLayerTilemapElement* tm = TilemapArg(args);
    if (tm == nullptr) return;
    const CBackground* ts = TileSetOf(tm);
    if (ts == nullptr) {
        NameError(name, "could not find tileset for this map");
        return;
    }
    LB_SetReal(result, width ? ts->m_tileWidth : ts->m_tileHeight);
}

void F_TilemapGetTileWidth(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { GetTileSize(r, argc, a, "tilemap_get_tile_width", true); }
void F_TilemapGetTileHeight(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { GetTileSize(r, argc, a, "tilemap_get_tile_height", false); }

// Shared body of the two size setters; the flag says which side changes. The result is -1 even
// after a resize.
void SetTilemapSize(RValue& result, int argc, RValue* args, const char* name, bool width) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 2, name)) return;
    CLayerTilemapElement* tm = TilemapArg(args);
    if (tm == nullptr) return;
    const int32_t value = ZRGetInt32(args, 1);
    // Tilemap_Resize takes both sides, so the unchanged one is passed back in. On a 20 by 15 map,
    // tilemap_set_width with 30 asks for 30 by 15, and tilemap_set_height with 30 asks for 20 by
    // 30.
    Tilemap_Resize(tm, width ? value : tm->m_width, width ? tm->m_height : value);
}

void F_TilemapSetWidth(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { SetTilemapSize(r, argc, a, "tilemap_set_width", true); }
void F_TilemapSetHeight(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { SetTilemapSize(r, argc, a, "tilemap_set_height", false); }

// Reads one cell's data word by column and row. A position outside the grid gives -1 without a
// message, while a missing tilemap or cell buffer is reported.
void F_TilemapGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 3, "tilemap_get")) return;
    const CLayerTilemapElement* tm = TilemapArg(args);
    if (tm == nullptr) {
        DebugConsole->Output("tilemap_get() - couldn't find specified tilemap\n");
        return;
    }
    if (tm->m_pCells == nullptr) {
        LB_Error("tilemap_get() - tilemap element corrupted");
        return;
    }
    const int32_t cx = ZRGetInt32(args, 1);
    const int32_t cy = ZRGetInt32(args, 2);
    if (cx < 0 || cx >= tm->m_width || cy < 0 || cy >= tm->m_height) return;
    // The stored word is unsigned, so one with its top bit set comes back as a large positive
    // number, whereas the tile_set_* functions return the same bits as a negative one.
    LB_SetReal(result, tm->m_pCells[static_cast<int64_t>(cy) * tm->m_width + cx]);
}

// What an at-pixel query reports: the data word of the cell that was hit, or just its column or
// row.
enum class PixelQuery { Word, Column, Row };

// Shared body of the three pixel queries. They all go through AtPixelTilemap, so even the column
// and row queries fail on a map without cells or without a tile set.
void AtPixel(RValue& result, int argc, RValue* args, const char* name, PixelQuery what) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 3, name)) return;
    const CBackground* ts = nullptr;
    const CLayerTilemapElement* tm = AtPixelTilemap(args, name, false, &ts);
    if (tm == nullptr) return;
    int32_t col, row;
    // A false return means col and row must not be used, so the result stays -1.
    if (!Tilemap_CellAtPixel(ts, tm, ZRGetFloat(args, 1), ZRGetFloat(args, 2), &col, &row)) return;
    switch (what) {
    case PixelQuery::Column: LB_SetReal(result, col); break;
    case PixelQuery::Row: LB_SetReal(result, row); break;
    case PixelQuery::Word:
        // Only this case indexes the cells, so only this case clamps. The column and row queries
        // report the cell just as Tilemap_CellAtPixel gave it.
        Tilemap_ClampCell(tm, &col, &row);
        LB_SetReal(result, tm->m_pCells[static_cast<int64_t>(row) * tm->m_width + col]);
        break;
    }
}

void F_TilemapGetAtPixel(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { AtPixel(r, argc, a, "tilemap_get_at_pixel", PixelQuery::Word); }
void F_TilemapGetCellXAtPixel(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { AtPixel(r, argc, a, "tilemap_get_cell_x_at_pixel", PixelQuery::Column); }
void F_TilemapGetCellYAtPixel(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { AtPixel(r, argc, a, "tilemap_get_cell_y_at_pixel", PixelQuery::Row); }

// Writes the same data word into each cell; a word of 0 empties the map. The result is -1 on
// success too.
void F_TilemapClear(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 2, "tilemap_clear")) return;
    CLayerTilemapElement* tm = TilemapArg(args);
    if (tm == nullptr) return;
    if (tm->m_pCells == nullptr) {
        LB_Error("tilemap_clear() - tilemap element corrupted");
        return;
    }
    const uint32_t data = static_cast<uint32_t>(ZRGetInt32(args, 1));
    // Widened before multiplying so that a large map can't overflow the 32-bit product.
    const int64_t n = static_cast<int64_t>(tm->m_width) * tm->m_height;
    for (int64_t i = 0; i < n; ++i) tm->m_pCells[i] = data;
}

// Depth for the drawing built-ins, taken from the calling instance. When there is no instance
// behind the call, 0 is used.
float DepthOf(CInstance* self) {
    const CInstance* caller = Instance_OrNull(self);
    return caller != nullptr ? caller->i_depth : 0.0f;
}

// Draws the map at the x and y given as arguments, which are passed on in place of the element's
// own m_x and m_y. The element is only read, so drawing doesn't move it.
void F_DrawTilemap(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 3, "draw_tilemap")) return;
    const CLayerTilemapElement* tm = TilemapArg(args);
    if (tm == nullptr) {
        DebugConsole->Output("draw_tilemap() - couldn't find specified tilemap\n");
        return;
    }
    if (tm->m_pCells == nullptr) {
        LB_Error("draw_tilemap() - tilemap element corrupted");
        return;
    }
    DrawTilemap(Tilemap_GetDrawArea(), nullptr, tm, ZRGetFloat(args, 1), ZRGetFloat(args, 2), DepthOf(self));
}

void F_DrawTile(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 5, "draw_tile")) return;
    // The first argument is a tile set index and not a tilemap id, so a single tile can be drawn
    // without any tilemap.
    const int32_t index = ZRGetInt32(args, 0);
    CBackground* ts = Background_Exists(index) ? Background_Data(index) : nullptr;
    if (ts == nullptr) {
        DebugConsole->Output("draw_tile() - couldn't find specified tilemap\n");
        return;
    }
    const uint32_t data = static_cast<uint32_t>(ZRGetInt32(args, 1));
    // Only the index bits are compared, so flip, mirror and rotate don't affect the check. With 64
    // tiles, indexes 0 to 63 pass. A negative count is treated as 0 and refuses everything; cast
    // directly, -1 would become 4294967295 and let nearly every index through.
    if ((data & TileIndex_Mask) >= static_cast<uint32_t>(ts->m_tileCount < 0 ? 0 : ts->m_tileCount)) {
        DebugConsole->Output("draw_tile() - tile index outside tile set count\n");
        return;
    }
    DrawSingleTile(Tilemap_GetDrawArea(), ts, data, ZRGetInt32(args, 2), ZRGetFloat(args, 3), ZRGetFloat(args, 4),
                   DepthOf(self));
}

// Sets the one mask held by the tilemap code, as opposed to tilemap_set_mask, which changes a
// single element. The result is -1 on success.
void F_TilemapSetGlobalMask(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 1, "tilemap_set_global_mask")) return;
    Tilemap_SetGlobalMask(ZRGetUint32(args, 0));
}

// Takes no arguments and ignores the count, so it has no failure result.
void F_TilemapGetGlobalMask(RValue& result, CInstance*, CInstance*, int, RValue*) {
    LB_SetReal(result, Tilemap_GetGlobalMask());
}

// The mask is read as an unsigned 32-bit value, so all 32 bits can be used. It is stored on this
// element alone.
void F_TilemapSetMask(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 2, "tilemap_set_mask")) return;
    CLayerTilemapElement* tm = TilemapArg(args);
    if (tm == nullptr) {
        DebugConsole->Output("tilemap_set_mask() - couldn't find specified tilemap\n");
        return;
    }
    tm->m_mask = ZRGetUint32(args, 1);
}

// The mask is unsigned, so a result of -1 can only mean failure: a mask with all bits set reads as
// 4294967295.
void F_TilemapGetMask(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 1, "tilemap_get_mask")) return;
    const CLayerTilemapElement* tm = TilemapArg(args);
    if (tm == nullptr) {
        DebugConsole->Output("tilemap_get_mask() - couldn't find specified tilemap\n");
        return;
    }
    LB_SetReal(result, tm->m_mask);
}

// Reports the element's current m_frame; none of the built-ins here sets it.
void F_TilemapGetFrame(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 1, "tilemap_get_frame")) return;
    const CLayerTilemapElement* tm = TilemapArg(args);
    if (tm == nullptr) {
        DebugConsole->Output("tilemap_get_frame() - couldn't find specified tilemap\n");
        return;
    }
    LB_SetReal(result, tm->m_frame);
}

// Tile data words.

double Signed(uint32_t word) { return static_cast<int32_t>(word); }
// Reads an argument as a 32-bit word. Going through int32_t matches what Signed returns:
// 0x80000000 is handed to the script as -2147483648 and comes back in as the same bits.
uint32_t Word(RValue* args, int i) { return static_cast<uint32_t>(ZRGetInt32(args, i)); }

// Like the other tile_set_* functions, this works on a plain number and touches no tilemap. The
// script gets the changed word back and must store it, for example with tilemap_set, for it to
// show.
void F_TileSetEmpty(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 1, "tile_set_empty")) return;
    LB_SetReal(result, Signed(TileData_SetEmpty(Word(args, 0))));
}

void F_TileSetIndex(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 2, "tile_set_index")) return;
    // The second argument is passed as a full word; combining it with the old one is left to
    // TileData_SetIndex.
    LB_SetReal(result, Signed(TileData_SetIndex(Word(args, 0), Word(args, 1))));
}

// Shared body of the flip, mirror and rotate setters, which differ only in the bit they pass.
void SetFlag(RValue& result, int argc, RValue* args, const char* name, uint32_t bit) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCount(argc, 2, name)) return;
    // The switch counts as on only above 0.5: 1 sets the bit, while 0.5, 0 and negative numbers
    // clear it.
    LB_SetReal(result, Signed(TileData_SetFlag(Word(args, 0), bit, ZRGetReal(args, 1) > 0.5)));
}

void F_TileSetFlip(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { SetFlag(r, argc, a, "tile_set_flip", TileFlip_Mask); }
void F_TileSetMirror(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { SetFlag(r, argc, a, "tile_set_mirror", TileMirror_Mask); }
void F_TileSetRotate(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { SetFlag(r, argc, a, "tile_set_rotate", TileRotate_Mask); }

// Shared body of the tile_get_* functions that pick bits out of a word. The caller supplies the
// whole error text, name included, because LB_CheckCountText is given a finished message.
void GetTileBits(RValue& result, int argc, RValue* args, const char* countText, uint32_t mask, bool asFlag) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCountText(argc, 1, countText)) return;
    const uint32_t bits = Word(args, 0) & mask;
    // A flag is reduced to 1 or 0, so scripts never see the position of its bit. Otherwise the
    // masked bits are returned as they are, as a non-negative number.
    LB_SetReal(result, asFlag ? (bits != 0 ? 1.0 : 0.0) : bits);
}

// A tile is empty when its index bits are all 0. The other bits are ignored, so a word with index
// 0 and the flip bit set still counts as empty.
void F_TileGetEmpty(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    LB_SetReal(result, -1.0);
    if (!LB_CheckCountText(argc, 1, "tilemap_tile_get_empty() - wrong number of arguments")) return;
    LB_SetReal(result, (Word(args, 0) & TileIndex_Mask) == 0 ? 1.0 : 0.0);
}
void F_TileGetIndex(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { GetTileBits(r, argc, a, "tilemap_tile_get_index() - wrong number of arguments", TileIndex_Mask, false); }
void F_TileGetFlip(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { GetTileBits(r, argc, a, "tilemap_tile_get_flip() - wrong number of arguments", TileFlip_Mask, true); }
void F_TileGetMirror(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { GetTileBits(r, argc, a, "tilemap_tile_get_mirror() - wrong number of arguments", TileMirror_Mask, true); }
void F_TileGetRotate(RValue& r, CInstance*, CInstance*, int argc, RValue* a) { GetTileBits(r, argc, a, "tilemap_tile_get_rotate() - wrong number of arguments", TileRotate_Mask, true); }

}  // namespace

// Binds each script name to its function. Several built-ins share one body through small
// forwarding functions, so the name passed there for messages has to be kept in step with the name
// here.
const BuiltinEntry kTilemapBuiltins[] = {
    {"layer_tilemap_get_id", F_TilemapGetId, 1, 1},
    {"layer_tilemap_exists", F_TilemapExists, 2, 1},
    {"layer_tilemap_create", F_TilemapCreate, 6, 1},
    {"layer_tilemap_destroy", F_TilemapDestroy, 1, 1},
    {"tilemap_tileset", F_TilemapTileset, 2, 1},
    {"tilemap_x", F_TilemapX, 2, 1},
    {"tilemap_y", F_TilemapY, 2, 1},
    {"tilemap_set", F_TilemapSet, 4, 1},
    {"tilemap_set_at_pixel", F_TilemapSetAtPixel, 4, 1},
    {"tilemap_get_tileset", F_TilemapGetTileset, 1, 1},
    {"tilemap_get_tile_width", F_TilemapGetTileWidth, 1, 1},
    {"tilemap_get_tile_height", F_TilemapGetTileHeight, 1, 1},
    {"tilemap_get_width", F_TilemapGetWidth, 1, 1},
    {"tilemap_get_height", F_TilemapGetHeight, 1, 1},
    {"tilemap_set_width", F_TilemapSetWidth, 1, 1},
    {"tilemap_set_height", F_TilemapSetHeight, 1, 1},
    {"tilemap_get_x", F_TilemapGetX, 1, 1},
    {"tilemap_get_y", F_TilemapGetY, 1, 1},
    {"tilemap_get", F_TilemapGet, 3, 1},
    {"tilemap_get_at_pixel", F_TilemapGetAtPixel, 3, 1},
    {"tilemap_get_cell_x_at_pixel", F_TilemapGetCellXAtPixel, 3, 1},
    {"tilemap_get_cell_y_at_pixel", F_TilemapGetCellYAtPixel, 3, 1},
    {"tilemap_clear", F_TilemapClear, 2, 1},
    {"draw_tilemap", F_DrawTilemap, 3, 1},
    {"draw_tile", F_DrawTile, 5, 1},
    {"tilemap_set_global_mask", F_TilemapSetGlobalMask, 1, 1},
    {"tilemap_get_global_mask", F_TilemapGetGlobalMask, 0, 1},
    {"tilemap_set_mask", F_TilemapSetMask, 2, 1},
    {"tilemap_get_mask", F_TilemapGetMask, 1, 1},
    {"tilemap_get_frame", F_TilemapGetFrame, 1, 1},
    {"tile_set_empty", F_TileSetEmpty, 1, 1},
    {"tile_set_index", F_TileSetIndex, 2, 1},
    {"tile_set_flip", F_TileSetFlip, 2, 1},
    {"tile_set_mirror", F_TileSetMirror, 2, 1},
    {"tile_set_rotate", F_TileSetRotate, 2, 1},
    {"tile_get_empty", F_TileGetEmpty, 1, 1},
    {"tile_get_index", F_TileGetIndex, 1, 1},
    {"tile_get_flip", F_TileGetFlip, 1, 1},
    {"tile_get_mirror", F_TileGetMirror, 1, 1},
    {"tile_get_rotate", F_TileGetRotate, 1, 1},
};
// Follows the table's size by itself, so it stays right when entries are added or removed.
const int32_t kTilemapBuiltinCount = sizeof(kTilemapBuiltins) / sizeof(kTilemapBuiltins[0]);
