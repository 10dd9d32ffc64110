// The tile_* built-ins: the current room's runtime legacy tiles, found by id
// or by depth (a tile layer is the set of tiles of one depth).
#include "room/tile_builtins.h"

#include <vector>

#include "room/room.h"
#include "sprite/background.h"
#include "sprite/builtins/graphics_functions.h"
#include "sprite/shapes/result_arrays.h"
#include "value/abi/runtime_error.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

void SetReal(RValue& result, double v)
{
    // The result may still hold a value that owns memory, which has to be released before the kind
    // is overwritten.
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    result.kind = KIND_REAL;
    result.flags = 0;
    result.val = v;
}

float F(RValue* a, int i) { return ZRGetFloat(a, i); }
int32_t I(RValue* a, int i) { return ZRGetInt32(a, i); }

// The tile of the id argument, or null after "Tile does not exist.".
SRoomTile* TileArg(RValue* a)
{
    CRoom* room = g_pCurrentRoom;
    // No current room and an unknown id both end up as -1, so one test covers them and both show
    // the same message.
    const int32_t index = room != nullptr ? room->FindTile(I(a, 0)) : -1;
    if (index < 0) {
        Error_Show_Action("Tile does not exist.", false);
        return nullptr;
    }
    // The pointer leads into the room's tile array and is good only until tiles are added, removed
    // or moved; the getters and setters use it at once.
    return &room->m_pTiles[index];
}

// The expression is written in terms of the local t and is evaluated only when the tile exists; a
// missing tile gives 0 after the message.
#define TILE_GETTER(Fn, expr)                                            \
    void Fn(RValue& r, CInstance*, CInstance*, int, RValue* a)           \
    {                                                                    \
        SRoomTile* t = TileArg(a);                                       \
        SetReal(r, t != nullptr ? static_cast<double>(expr) : 0.0);      \
    }
TILE_GETTER(F_TileGetX, t->x)
TILE_GETTER(F_TileGetY, t->y)
TILE_GETTER(F_TileGetLeft, t->left)
TILE_GETTER(F_TileGetTop, t->top)
TILE_GETTER(F_TileGetWidth, t->width)
TILE_GETTER(F_TileGetHeight, t->height)
TILE_GETTER(F_TileGetDepth, t->depth)
TILE_GETTER(F_TileGetVisible, t->visible ? 1 : 0)
TILE_GETTER(F_TileGetXScale, t->xscale)
TILE_GETTER(F_TileGetYScale, t->yscale)
TILE_GETTER(F_TileGetBlend, t->blend)
TILE_GETTER(F_TileGetAlpha, t->alpha)
TILE_GETTER(F_TileGetBackground, t->background)

void F_TileSetPosition(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    // The comma joins both assignments into the single statement under the if, so a missing tile
    // changes nothing. The setters with several values below rely on this too.
    if (SRoomTile* t = TileArg(a)) t->x = F(a, 1), t->y = F(a, 2);
}
void F_TileSetVisible(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    if (SRoomTile* t = TileArg(a)) t->visible = ZRGetBool(a, 1);
}
void F_TileSetBackground(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    if (SRoomTile* t = TileArg(a)) t->background = I(a, 1);
}
void F_TileSetRegion(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    // Width and height also set the area that finding or deleting a tile by position tests, not
    // just the part of the background.
    if (SRoomTile* t = TileArg(a)) t->left = I(a, 1), t->top = I(a, 2), t->width = I(a, 3), t->height = I(a, 4);
}
void F_TileSetDepth(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    // The tile belongs to its new layer at once, but keeps its place in the list until SortTiles
    // runs.
    if (SRoomTile* t = TileArg(a)) t->depth = F(a, 1);
}
void F_TileSetScale(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    // The scale stretches the tile from its position, and a negative one turns it to the other
    // side, which moves the area tested by position as well.
    if (SRoomTile* t = TileArg(a)) t->xscale = F(a, 1), t->yscale = F(a, 2);
}
void F_TileSetBlend(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    if (SRoomTile* t = TileArg(a)) t->blend = I(a, 1);
}
void F_TileSetAlpha(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    if (SRoomTile* t = TileArg(a)) t->alpha = F(a, 1);
}

void F_TileAdd(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    // Set first, so that the early returns for a missing background or room leave -1 as the
    // result.
    SetReal(r, -1.0);
    const int32_t background = I(a, 0);
    if (!Background_Exists(background)) return Error_Show_Action("Background does not exist.", false);
    CRoom* room = g_pCurrentRoom;
    if (room == nullptr) return;
    SRoomTile t{};
    t.background = background;
    t.left = I(a, 1);
    t.top = I(a, 2);
    t.width = I(a, 3);
    t.height = I(a, 4);
    t.x = F(a, 5);
    t.y = F(a, 6);
    t.depth = F(a, 7);
    // The arguments carry no scale, colour or alpha, and the zeroed tile would have no size and be
    // transparent, so neutral values are filled in.
    t.xscale = 1.0f;
    t.yscale = 1.0f;
    t.blend = 0xFFFFFF;
    t.alpha = 1.0f;
    t.visible = true;
    const int32_t index = room->AddRuntimeTile(t);
    // The id is assigned by AddRuntimeTile and has to be read back from the list, as the local t
    // does not receive it.
    if (index >= 0) SetReal(r, room->m_pTiles[index].id);
}

void F_TileDelete(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    CRoom* room = g_pCurrentRoom;
    const int32_t index = room != nullptr ? room->FindTile(I(a, 0)) : -1;
    if (index < 0) return Error_Show_Action("Tile does not exist.", false);
    // The index is used right after the search, before anything can move the tiles. The room
    // decides whether the tile leaves the list or becomes a hole.
    room->DeleteTile(index);
}

// Asks without the message that the other functions by id show, so scripts can test an id first.
void F_TileExists(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    CRoom* room = g_pCurrentRoom;
    SetReal(r, room != nullptr && room->FindTile(I(a, 0)) >= 0 ? 1.0 : 0.0);
}

void F_TileGetCount(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    SetReal(r, g_pCurrentRoom != nullptr ? g_pCurrentRoom->LiveTileCount() : 0);
}

void F_TileGetId(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    CRoom* room = g_pCurrentRoom;
    // Counts live tiles only. The call may compact the list, so the id must be read with the index
    // it returns; an index out of range gives -1.
    const int32_t at = room != nullptr ? room->LiveTileAt(I(a, 0)) : -1;
    SetReal(r, at >= 0 ? room->m_pTiles[at].id : -1);
}

void F_TileGetIds(RValue& r, CInstance*, CInstance*, int argc, RValue*)
{
    CRoom* room = g_pCurrentRoom;
    // Without holes m_tileCount is the number of live tiles, and the loop below needs no test for
    // gone ones.
    if (room != nullptr) room->CompactTiles();
    // With no room or no tiles the result stays as it was passed in.
    if (room == nullptr || room->m_tileCount <= 0) return;
    if (argc != 0) return Error_Show_Action("Incorrect argument count", false);
    std::vector<double> ids(static_cast<size_t>(room->m_tileCount));
    for (int32_t i = 0; i < room->m_tileCount; ++i) ids[static_cast<size_t>(i)] = room->m_pTiles[i].id;
    CreateRealArray(&r, static_cast<int>(ids.size()), ids.data());
}

void F_TileGetIdsAtDepth(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    CRoom* room = g_pCurrentRoom;
    if (room != nullptr) room->CompactTiles();
    if (room == nullptr || room->m_tileCount <= 0) return;
    const float depth = F(a, 0);
    std::vector<double> ids;
    for (int32_t i = 0; i < room->m_tileCount; ++i)
        if (room->m_pTiles[i].depth == depth) ids.push_back(room->m_pTiles[i].id);
    // When no tile has this depth, the script gets an array with the single entry 0 instead of an
    // empty one.
    if (ids.empty()) ids.push_back(0.0);
    CreateRealArray(&r, static_cast<int>(ids.size()), ids.data());
}

// The layer functions name a layer by its depth; a depth without tiles changes nothing and shows
// no message.
void F_TileLayerHide(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    if (g_pCurrentRoom != nullptr) g_pCurrentRoom->HideTileDepth(F(a, 0));
}
void F_TileLayerShow(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    if (g_pCurrentRoom != nullptr) g_pCurrentRoom->ShowTileDepth(F(a, 0));
}
void F_TileLayerDelete(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    if (g_pCurrentRoom != nullptr) g_pCurrentRoom->DeleteTileDepth(F(a, 0));
}
void F_TileLayerShift(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    if (g_pCurrentRoom != nullptr) g_pCurrentRoom->ShiftTileDepth(F(a, 0), F(a, 1), F(a, 2));
}
void F_TileLayerFind(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    CRoom* room = g_pCurrentRoom;
    // The index refers to the list as FindTileAt has compacted it, so the id is read before any
    // other call. No tile at the point gives -1.
    const int32_t index = room != nullptr ? room->FindTileAt(F(a, 0), F(a, 1), F(a, 2)) : -1;
    SetReal(r, index >= 0 ? room->m_pTiles[index].id : -1);
}
void F_TileLayerDeleteAt(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    if (g_pCurrentRoom != nullptr) g_pCurrentRoom->DeleteTileAt(F(a, 0), F(a, 1), F(a, 2));
}
// Moves a whole layer to another depth, where F_TileSetDepth moves a single tile.
void F_TileLayerDepth(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    if (g_pCurrentRoom != nullptr) g_pCurrentRoom->ChangeTileDepth(F(a, 0), F(a, 1));
}

// The position in this table decides which built-in a routine serves, so its order must match that
// of g_TileBuiltinRoutines. Too many entries fail to compile, but too few leave empty slots at the
// end.
const BuiltinRoutine kRoutines[kTileFunctionCount] = {
    F_TileGetX,        F_TileGetY,          F_TileGetLeft,       F_TileGetTop,        F_TileGetWidth,
    F_TileGetHeight,   F_TileGetDepth,      F_TileGetVisible,    F_TileGetXScale,     F_TileGetYScale,
    F_TileGetBlend,    F_TileGetAlpha,      F_TileGetBackground, F_TileSetPosition,   F_TileSetVisible,
    F_TileSetBackground, F_TileSetRegion,   F_TileSetDepth,      F_TileSetScale,      F_TileSetBlend,
    F_TileSetAlpha,    F_TileAdd,           F_TileDelete,        F_TileExists,        F_TileGetCount,
    F_TileGetId,       F_TileGetIds,        F_TileGetIdsAtDepth, F_TileLayerHide,     F_TileLayerShow,
    F_TileLayerDelete, F_TileLayerShift,    F_TileLayerFind,     F_TileLayerDeleteAt, F_TileLayerDepth,
};

}  // namespace

void RoomTiles_InstallBuiltins()
{
    // Copies slot by slot, so calling it again just stores the same routines.
    for (int i = 0; i < kTileFunctionCount; ++i) g_TileBuiltinRoutines[i] = kRoutines[i];
}
