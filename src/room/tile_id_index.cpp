/*
 * Maps a tile id to the place the tile had when it was indexed, and corrects that place by the
 * deletions before it. Build and Appended hand out places, Removed records a shift in the Fenwick
 * tree, and Find subtracts the shifts. The owner of the list must report each change, or call
 * Forget when the order changes.
 */
#include "room/tile_id_index.h"

#include "room/room.h"

void TileIdIndex::Forget()
{
    m_places.clear();
    m_tree.clear();
    m_removed.clear();
    m_placeCount = 0;
    m_built = false;
    m_duplicates = false;
}

void TileIdIndex::Build(const SRoomTile* tiles, int32_t count)
{
    Forget();
    m_built = true;
    m_places.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        if (tiles[i].gone) continue;  // (a hole keeps its place)
        if (!m_places.emplace(tiles[i].id, i).second) {
            // The flag lasts until Forget, so a list with a repeated id is not scanned again on
            // each search.
            m_duplicates = true;
            return;
        }
    }
    m_placeCount = count;
    m_tree.assign(static_cast<size_t>(count) + 1, 0);
    m_removed.assign(static_cast<size_t>(count), 0);
}

void TileIdIndex::Grow()
{
    // The tree over twice the places, filled again from the deletions.
    const size_t capacity = m_removed.size() < 8 ? 16 : m_removed.size() * 2;
    m_removed.resize(capacity, 0);
    m_tree.assign(capacity + 1, 0);
    for (size_t place = 0; place < capacity; ++place) {
        if (!m_removed[place]) continue;
        // The last term is the lowest set bit of i: place 4 updates nodes 5, 6, 8 and 16.
        for (size_t i = place + 1; i <= capacity; i += i & (~i + 1)) ++m_tree[i];
    }
}

void TileIdIndex::Appended(int32_t id)
{
    if (!Usable()) return;
    // Places are not reused after deletions, so the new tile's place is the count of places given
    // out.
    if (!m_places.emplace(id, m_placeCount).second) {
        m_duplicates = true;
        return;
    }
    if (static_cast<size_t>(m_placeCount) >= m_removed.size()) Grow();
    ++m_placeCount;
}

void TileIdIndex::Removed(int32_t id)
{
    if (!Usable()) return;
    const auto it = m_places.find(id);
    if (it == m_places.end()) return;
    const size_t place = static_cast<size_t>(it->second);
    m_places.erase(it);
    m_removed[place] = 1;
    for (size_t i = place + 1; i < m_tree.size(); i += i & (~i + 1)) ++m_tree[i];
}

void TileIdIndex::Dropped(int32_t id)
{
    if (Usable()) m_places.erase(id);
}

int32_t TileIdIndex::RemovedBefore(int32_t place) const
{
    int32_t sum = 0;
    for (size_t i = static_cast<size_t>(place); i > 0; i -= i & (~i + 1)) sum += m_tree[i];
    return sum;
}

int32_t TileIdIndex::Find(int32_t id) const
{
    const auto it = m_places.find(id);
    if (it == m_places.end()) return -1;
    // With the tiles at places 1 and 3 removed, the tile of place 5 is now at 3.
    return it->second - RemovedBefore(it->second);
}
