// A room deleting all of its instances takes them out of the instance-id
// table in bulk. When the table holds as many instances as the room, each
// once under its own id, the table is read once in its memory order and
// emptied before any instance goes, and the room's own walk over the
// instances it deletes (Leave) does the rest: no walk of its own over the
// room and no probe of the table per instance. Instances of the table that
// turn out not to be the room's are put back at the end (with nothing of the
// room left in the table meanwhile). Otherwise each instance leaves by its
// own entry, as InstanceIdTable_Remove does.
#pragma once
#include <cstdint>
#include <vector>

class CInstance;

class InstanceIdTableLeave {
public:
    // roomCount: the instances the room is about to delete.
    explicit InstanceIdTableLeave(int64_t roomCount);
    ~InstanceIdTableLeave();
    InstanceIdTableLeave(const InstanceIdTableLeave&) = delete;
    InstanceIdTableLeave& operator=(const InstanceIdTableLeave&) = delete;

    // Before the room deletes the instance.
    void Leave(CInstance* instance);
    // Whether the table was emptied at once (for tests).
    bool InBulk() const { return m_bulk; }

private:
    bool m_bulk = false;
    // The table's instances in its memory order; null once left.
    std::vector<CInstance*> m_held;
    int64_t m_left = 0;
};
