// Where a room's runtime tile of a given id stands in its tile list, found
// in a few steps instead of a walk over the list, so that a room of many
// tiles read or deleted by id in any order is not quadratic. A deletion
// shifts the tiles after it down by one; the index counts the deletions
// before each tile's place (a Fenwick tree over the places the tiles had)
// instead of renumbering them. A list whose order changed in other ways is
// indexed again when next asked.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

struct SRoomTile;

class TileIdIndex {
public:
    // Whether the index answers for the list as it is; a list holding an id
    // twice is not indexed (the walk finds the first).
    bool Usable() const { return m_built && !m_duplicates; }
    bool Built() const { return m_built; }
    void Build(const SRoomTile* tiles, int32_t count);
    void Forget();

    // A tile of this id went to the end of the list.
    void Appended(int32_t id);
    // The tile of this id left the list (those after it moved down).
    void Removed(int32_t id);
    // The tile of this id left a hole in the list (none moved).
    void Dropped(int32_t id);
    // Its place in the list, or -1.
    int32_t Find(int32_t id) const;

private:
    void Grow();
    // Deletions at the places before `place`.
    int32_t RemovedBefore(int32_t place) const;

    std::unordered_map<int32_t, int32_t> m_places;  // id -> place when added
    std::vector<int32_t> m_tree;                    // Fenwick tree of deletions by place
    std::vector<uint8_t> m_removed;                    // by place
    int32_t m_placeCount = 0;
    bool m_built = false;
    bool m_duplicates = false;
};
