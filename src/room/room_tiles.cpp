// A room's runtime legacy tiles (found by id or depth, sorted for drawing)
// and the stored tiles and instances of its definition.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "foundation/memory_manager.h"
#include "room/room.h"
#include "room/room_table.h"
#include "room/live_rooms.h"
#include "vm/code_list.h"
#include "vm/code_object.h"

namespace {

// The runtime list grows ten tiles at a time, so its capacity runs 0, 10, 20. Growing may move the
// array, and a pointer into m_pTiles must not be held across an add.
constexpr int32_t kTileGrowth = 10;

// A whole number for a stored entry from any double (NaN and out-of-range
// values give 0), truncated toward zero.
int32_t TruncateToInt(double v) {
    // The open bounds lie one beyond the int32 range, which keeps values that truncate back into
    // it: -2147483648.5 gives -2147483648. The test is negated because comparisons with NaN are
    // false; casting a value it rejects would be undefined.
    if (!(v > -2147483649.0 && v < 2147483648.0)) return 0;
    return static_cast<int32_t>(v);
}

// The centre is handed back even when the point is outside, and FindTileAt uses it to rank
// overlapping tiles.
bool Contains(const SRoomTile& t, float px, float py, float* cx, float* cy) {
    const float x1 = t.x + static_cast<float>(t.width) * t.xscale;
    const float y1 = t.y + static_cast<float>(t.height) * t.yscale;
    *cx = (t.x + x1) / 2.0f;
    *cy = (t.y + y1) / 2.0f;
    // A negative scale puts the far corner before the position, hence the min and max: x 10, width
    // 16 and xscale -1 give x1 = -6, covering -6 <= px < 10. The upper edges are excluded, so a
    // point on the edge between two abutting tiles belongs to one of them.
    return std::fmin(t.x, x1) <= px && px < std::fmax(t.x, x1) && std::fmin(t.y, y1) <= py && py < std::fmax(t.y, y1);
}

// The room that owns the definition the stored lists belong to.
CRoom* DefinitionOwner(CRoom* room) {
    // A room without a definition becomes its own for good, so the callers can write through the
    // result without a null check.
    if (room->m_pDefinition == nullptr) room->m_pDefinition = room;
    return const_cast<CRoom*>(room->m_pDefinition);
}

// The list with room for one more entry at `count`: full, it moves to one of
// twice the size, so that a room given many entries one call at a time is
// not copied whole for each of them.
template <typename Entry>
Entry* RoomForOneMore(Entry* list, int32_t count, int32_t* capacity) {
    if (count < *capacity) return list;
    // The first list holds 8 entries, then 16, 32 and so on; above half of INT32_MAX the doubling
    // would overflow, so it is capped.
    const int32_t grown = count < 8 ? 8 : (count > INT32_MAX / 2 ? INT32_MAX : count * 2);
    auto* moved = static_cast<Entry*>(MM_ALLOC_CLEAR(sizeof(Entry) * static_cast<size_t>(grown)));
    if (count > 0) memcpy(moved, list, sizeof(Entry) * static_cast<size_t>(count));
    // From here the owner and its live rooms still point at the freed list, until the caller
    // stores the new one and runs ShareLists.
    MM_FREE(list);
    *capacity = grown;
    return moved;
}

// Live rooms share their definition's lists: they follow a rebuilt list.
void ShareLists(CRoom* owner) {
    // The capacity is not handed on: lists grow through the owner, which alone needs to know how
    // much space is left.
    for (int32_t i = 0; i < g_RoomArrayCount; ++i) {
        CRoom* live = g_ppRoomArray[i];
        if (live == nullptr || live == owner || live->m_pDefinition != owner) continue;
        live->m_pStoredTiles = owner->m_pStoredTiles;
        live->m_storedTileCount = owner->m_storedTileCount;
        live->m_pStoredInstances = owner->m_pStoredInstances;
        live->m_storedInstanceCount = owner->m_storedInstanceCount;
    }
}

}  // namespace

// The holes, the cached index and the id index all describe positions in the list, so they are
// reset together with it.
void CRoom::FreeRuntimeTiles() {
    MM_FREE(m_pTiles);
    m_pTiles = nullptr;
    m_tileCount = 0;
    m_tileCapacity = 0;
    m_tileCache = -1;
    m_tileHoles = 0;
    m_tileLeadingHoles = 0;
    m_tileIds.Forget();
}

// Starts over from the stored tiles: tiles added at run time are lost, and the stored ids are kept
// instead of drawing new ones.
void CRoom::BuildRuntimeTiles() {
    FreeRuntimeTiles();
    for (int32_t k = 0; k < m_storedTileCount; ++k) {
        const SStoredTile& s = m_pStoredTiles[k];
        SRoomTile t{};
        t.x = static_cast<float>(s.x);
        t.y = static_cast<float>(s.y);
        t.background = s.background;
        t.left = s.left;
        t.top = s.top;
        t.width = s.width;
        t.height = s.height;
        t.depth = static_cast<float>(s.depth);
        t.id = s.id;
        t.xscale = s.scaleX;
        t.yscale = s.scaleY;
        // The stored colour packs alpha in its top byte and the blend below it: 0x80FF0000 becomes
        // blend 0xFF0000 and alpha 128 / 255, about 0.5.
        t.blend = static_cast<int32_t>(s.colour & 0xFFFFFFu);
        t.alpha = static_cast<float>(s.colour >> 24) / 255.0f;
        t.visible = true;
        if (m_tileCount == m_tileCapacity) {
            m_tileCapacity += kTileGrowth;
            m_pTiles = static_cast<SRoomTile*>(MM_REALLOC(m_pTiles, sizeof(SRoomTile) * m_tileCapacity));
        }
        m_pTiles[m_tileCount++] = t;
    }
    m_tileCache = -1;
}

// The id and the gone flag of the passed tile are ignored. The returned index holds only until the
// list is compacted, sorted or otherwise rearranged.
int32_t CRoom::AddRuntimeTile(const SRoomTile& tile) {
    if (m_tileCount == m_tileCapacity) {
        m_tileCapacity += kTileGrowth;
        m_pTiles = static_cast<SRoomTile*>(MM_REALLOC(m_pTiles, sizeof(SRoomTile) * m_tileCapacity));
    }
    // AddTile draws from the same counter, so a runtime tile and a stored tile added later do not
    // get the same id.
    const int32_t id = Room_GetMaxTileId() + 1;
    Room_SetMaxTileId(id);
    const int32_t index = m_tileCount++;
    m_pTiles[index] = tile;
    m_pTiles[index].id = id;
    m_pTiles[index].gone = false;
    m_tileCache = index;
    m_tileIds.Appended(id);
    return index;
}

int32_t CRoom::FindTile(int32_t id) {
    // The cached tile and its neighbours first: a loop over the tiles by id,
    // either way, or deleting them one by one, finds each at once instead of
    // searching from the start (seconds for a loop over tens of thousands).
    for (const int32_t i : {m_tileCache, m_tileCache + 1, m_tileCache - 1}) {
        // The cache is only a hint. Range, id and gone flag are checked on each use, which is why
        // methods that move tiles may leave it stale.
        if (i >= 0 && i < m_tileCount && m_pTiles[i].id == id && !m_pTiles[i].gone) {
            m_tileCache = i;
            return i;
        }
    }
    // The index is built only when the cached neighbourhood misses, so scripts that go through the
    // tiles in order may never pay for it.
    if (!m_tileIds.Built()) m_tileIds.Build(m_pTiles, m_tileCount);
    if (m_tileIds.Usable()) {
        const int32_t i = m_tileIds.Find(id);
        // A usable index knows each live tile, so an unknown id is answered without a walk.
        if (i < 0) return -1;
        if (i < m_tileCount && m_pTiles[i].id == id && !m_pTiles[i].gone) {
            m_tileCache = i;
            return i;
        }
        m_tileIds.Forget();  // out of step with the list: the walk answers
    }
    // Reached when an id occurs twice, or when the index has just been dropped.
    for (int32_t i = 0; i < m_tileCount; ++i) {
        if (m_pTiles[i].id == id && !m_pTiles[i].gone) {
            m_tileCache = i;
            return i;
        }
    }
    return -1;
}

// Closes the gap by moving the later tiles down, which costs time in proportion to their number.
// DeleteTile calls it for the last tile, where nothing has to move.
void CRoom::RemoveTileAt(int32_t index) {
    if (index < 0 || index >= m_tileCount) return;
    if (m_pTiles[index].gone) {
        --m_tileHoles;
        if (index < m_tileLeadingHoles) --m_tileLeadingHoles;
        m_tileIds.Forget();  // (a hole's place is not kept)
    } else {
        m_tileIds.Removed(m_pTiles[index].id);
    }
    memmove(&m_pTiles[index], &m_pTiles[index + 1], sizeof(SRoomTile) * static_cast<size_t>(m_tileCount - index - 1));
    // An emptied list gives up its memory and resets the hole counters; otherwise the loop below
    // counts holes that now stand at the front.
    if (--m_tileCount == 0) return FreeRuntimeTiles();
    while (m_tileLeadingHoles < m_tileCount && m_pTiles[m_tileLeadingHoles].gone) ++m_tileLeadingHoles;
}

// A tile in the middle is only marked as gone, so the other tiles keep their indexes and no memory
// is moved. The hole stays until CompactTiles runs.
void CRoom::DeleteTile(int32_t index) {
    if (index < 0 || index >= m_tileCount || m_pTiles[index].gone) return;
    if (index == m_tileCount - 1) return RemoveTileAt(index);
    // Dropped and not Removed, because the tiles behind stay where they are and no shift may be
    // counted for them.
    m_tileIds.Dropped(m_pTiles[index].id);
    m_pTiles[index].gone = true;
    // With tiles A B C D, deleting B gives one hole and no leading ones. Deleting A then gives two
    // holes, both leading, as the loop below steps over A and B.
    ++m_tileHoles;
    while (m_tileLeadingHoles < m_tileCount && m_pTiles[m_tileLeadingHoles].gone) ++m_tileLeadingHoles;
    if (m_tileCache == index) m_tileCache = -1;
}

int32_t CRoom::LiveTileAt(int32_t index) {
    // When all holes are at the front, a fixed offset finds the tile, so deleting the first tile
    // again and again needs no compaction. With 5 entries and 2 leading holes, index 0 gives 2 and
    // index 3 gives -1.
    if (m_tileHoles != m_tileLeadingHoles) CompactTiles();
    if (index < 0 || index >= m_tileCount - m_tileLeadingHoles) return -1;
    return m_tileLeadingHoles + index;
}

// Keeps the order of the live tiles but changes their indexes, so an index obtained before this
// call is void if there were holes.
void CRoom::CompactTiles() {
    if (m_tileHoles == 0) return;
    int32_t kept = 0;
    for (int32_t i = 0; i < m_tileCount; ++i)
        if (!m_pTiles[i].gone) m_pTiles[kept++] = m_pTiles[i];
    m_tileCount = kept;
    m_tileHoles = 0;
    m_tileLeadingHoles = 0;
    m_tileCache = -1;
    // The places in the id index count the holes too, and no longer fit once these are closed.
    m_tileIds.Forget();
    if (kept == 0) FreeRuntimeTiles();
}

void CRoom::SortTiles() {
    CompactTiles();
    bool sorted = true;
    // A NaN depth makes the comparison false, so such a list goes on to the sorting by runs below.
    for (int32_t i = 1; i < m_tileCount && sorted; ++i) sorted = m_pTiles[i - 1].depth >= m_pTiles[i].depth;
    if (sorted) return;
    // Stable, by descending depth, in n log n: two big tile layers that swap
    // depths would take seconds to sort one tile at a time. A tile only
    // moves ahead of a lower depth, and a NaN depth is lower than nothing and
    // above nothing, so no tile passes one: the runs between NaN tiles sort
    // on their own.
    const auto deeper = [](const SRoomTile& a, const SRoomTile& b) { return a.depth > b.depth; };
    const auto sortRun = [this, &deeper](SRoomTile* first, SRoomTile* last) {
        // A run already in order is left alone, which also saves the id index from being rebuilt.
        if (std::is_sorted(first, last, deeper)) return;
        std::stable_sort(first, last, deeper);
        m_tileIds.Forget();
    };
    SRoomTile* const end = m_pTiles + m_tileCount;
    SRoomTile* run = m_pTiles;
    // Depths 1, 5, NaN, 3, 9 become 5, 1, NaN, 9, 3: each NaN tile keeps its place and ends a run.
    for (SRoomTile* t = m_pTiles; t != end; ++t) {
        if (!std::isnan(t->depth)) continue;
        sortRun(run, t);
        run = t + 1;
    }
    // The tiles after the last NaN, or the whole list when there is none; an empty run counts as
    // sorted.
    sortRun(run, end);
}

// Depths are compared exactly, here and in the other methods by depth, so a NaN depth matches no
// tile. The flag is set per tile: one added to this depth later is not hidden.
void CRoom::HideTileDepth(float depth) {
    CompactTiles();
    for (int32_t i = 0; i < m_tileCount; ++i)
        if (m_pTiles[i].depth == depth) m_pTiles[i].visible = false;
}

void CRoom::ShowTileDepth(float depth) {
    CompactTiles();
    for (int32_t i = 0; i < m_tileCount; ++i)
        if (m_pTiles[i].depth == depth) m_pTiles[i].visible = true;
}

void CRoom::DeleteTileDepth(float depth) {
    CompactTiles();
    int32_t kept = 0;
    for (int32_t i = 0; i < m_tileCount; ++i)
        if (m_pTiles[i].depth != depth) m_pTiles[kept++] = m_pTiles[i];
    // The surviving tiles have moved only if some were dropped; otherwise the index still fits.
    if (kept != m_tileCount) m_tileIds.Forget();
    m_tileCount = kept;
    if (kept == 0) FreeRuntimeTiles();
}

void CRoom::ShiftTileDepth(float depth, float dx, float dy) {
    CompactTiles();
    for (int32_t i = 0; i < m_tileCount; ++i) {
        if (m_pTiles[i].depth != depth) continue;
        m_pTiles[i].x += dx;
        m_pTiles[i].y += dy;
    }
}

// Of the tiles at this depth that cover the point, the one with the nearest centre wins. The
// result is an index into the compacted list.
int32_t CRoom::FindTileAt(float depth, float x, float y) {
    CompactTiles();
    int32_t best = -1;
    float bestDistance = 0.0f;
    for (int32_t i = 0; i < m_tileCount; ++i) {
        float cx, cy;
        if (m_pTiles[i].depth != depth || !Contains(m_pTiles[i], x, y, &cx, &cy)) continue;
        const float d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        // Squared distances order the same as real ones, without a root. The strict comparison
        // leaves a tie to the earlier tile.
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// Removes all tiles of the depth that cover the point, where FindTileAt picks just one.
void CRoom::DeleteTileAt(float depth, float x, float y) {
    CompactTiles();
    int32_t kept = 0;
    for (int32_t i = 0; i < m_tileCount; ++i) {
        float cx, cy;
        if (m_pTiles[i].depth == depth && Contains(m_pTiles[i], x, y, &cx, &cy)) continue;
        m_pTiles[kept++] = m_pTiles[i];
    }
    if (kept != m_tileCount) m_tileIds.Forget();
    m_tileCount = kept;
    if (kept == 0) FreeRuntimeTiles();
}

// The tiles keep their places, so the id index stays valid, and SortTiles has to restore the
// order. If newDepth is already in use, the two layers merge and can no longer be told apart by
// depth.
void CRoom::ChangeTileDepth(float oldDepth, float newDepth) {
    CompactTiles();
    for (int32_t i = 0; i < m_tileCount; ++i)
        if (m_pTiles[i].depth == oldDepth) m_pTiles[i].depth = newDepth;
}

// Adds to the definition only: the tile reaches the runtime list when BuildRuntimeTiles next runs.
int32_t CRoom::AddTile(int32_t background, int32_t left, int32_t top, int32_t width, int32_t height, float xscale,
                       float yscale, double x, double y, double depth, uint32_t colour) {
    CRoom* owner = DefinitionOwner(this);
    const int32_t count = owner->m_storedTileCount;
    SStoredTile* grown = RoomForOneMore(owner->m_pStoredTiles, count, &owner->m_storedTileCapacity);
    const int32_t id = Room_GetMaxTileId() + 1;
    Room_SetMaxTileId(id);
    SStoredTile& t = grown[count];
    t.x = TruncateToInt(x);
    t.y = TruncateToInt(y);
    t.background = background;
    t.left = left;
    t.top = top;
    t.width = width;
    t.height = height;
    t.depth = TruncateToInt(depth);
    t.id = id;
    t.scaleX = xscale;
    t.scaleY = yscale;
    t.colour = colour;
    owner->m_pStoredTiles = grown;
    owner->m_storedTileCount = count + 1;
    // This room is updated directly, so it does not depend on being listed in g_ppRoomArray.
    if (this != owner) {
        m_pStoredTiles = grown;
        m_storedTileCount = count + 1;
    }
    ShareLists(owner);
    return id;
}

// Empties the definition for all rooms sharing it; runtime tiles already built are copies and
// stay.
void CRoom::ClearStoredTiles() {
    CRoom* owner = DefinitionOwner(this);
    MM_FREE(owner->m_pStoredTiles);
    owner->m_pStoredTiles = nullptr;
    owner->m_storedTileCount = 0;
    owner->m_storedTileCapacity = 0;
    if (this != owner) {
        m_pStoredTiles = nullptr;
        m_storedTileCount = 0;
    }
    ShareLists(owner);
}

// Works like AddTile, but the id comes from the separate instance counter.
int32_t CRoom::AddStoredInstance(int32_t objectIndex, double x, double y) {
    CRoom* owner = DefinitionOwner(this);
    const int32_t count = owner->m_storedInstanceCount;
    SStoredInstance* grown = RoomForOneMore(owner->m_pStoredInstances, count, &owner->m_storedInstanceCapacity);
    const int32_t id = Room_GetMaxInstanceId() + 1;
    Room_SetMaxInstanceId(id);
    SStoredInstance& s = grown[count];
    s.x = TruncateToInt(x);
    s.y = TruncateToInt(y);
    s.objectIndex = objectIndex;
    s.id = id;
    s.creationCode = nullptr;
    s.preCreateCode = nullptr;
    s.scaleX = 1.0f;
    s.scaleY = 1.0f;
    s.colour = 0xFFFFFFFFu;
    s.angle = 0.0f;
    owner->m_pStoredInstances = grown;
    owner->m_storedInstanceCount = count + 1;
    if (this != owner) {
        m_pStoredInstances = grown;
        m_storedInstanceCount = count + 1;
    }
    ShareLists(owner);
    return id;
}

void CRoom::OwnDefinition() {
    // A room that is its own definition already has its own lists, and copying them again would
    // lose the old ones.
    if (m_pDefinition == this) return;
    const auto copyCode = [](const CCode* code) { return code != nullptr ? new CCode(code->m_index, 0) : nullptr; };
    // The copied instances' code joins the global code list, as read code does.
    const auto listCode = [](const CCode* code) { return Code_Get(Code_Add(code != nullptr ? code->m_index : -1, 0)); };
    SStoredInstance* instances = nullptr;
    if (m_storedInstanceCount > 0) {
        instances = static_cast<SStoredInstance*>(MM_ALLOC(sizeof(SStoredInstance) * m_storedInstanceCount));
        memcpy(instances, m_pStoredInstances, sizeof(SStoredInstance) * m_storedInstanceCount);
        for (int32_t i = 0; i < m_storedInstanceCount; ++i) {
            // The raw copy still points at the shared code objects, so each instance gets its own
            // entry. A null code is added with index -1, whereas copyCode keeps null.
            instances[i].creationCode = listCode(m_pStoredInstances[i].creationCode);
            instances[i].preCreateCode = listCode(m_pStoredInstances[i].preCreateCode);
        }
    }
    SStoredTile* tiles = nullptr;
    if (m_storedTileCount > 0) {
        tiles = static_cast<SStoredTile*>(MM_ALLOC(sizeof(SStoredTile) * m_storedTileCount));
        memcpy(tiles, m_pStoredTiles, sizeof(SStoredTile) * m_storedTileCount);
    }
    m_pStoredInstances = instances;
    m_pStoredTiles = tiles;
    // The copies have no spare space: with 5 tiles, the next AddTile moves them to a list of 10
    // only if 5 reached 8, so it takes 8.
    m_storedInstanceCapacity = m_storedInstanceCount;
    m_storedTileCapacity = m_storedTileCount;
    m_pCreationCode = copyCode(m_pCreationCode);
    // From now on ShareLists on the former owner skips this room, and its additions stay its own.
    m_pDefinition = this;
}
