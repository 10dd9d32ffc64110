// ds_list: an ordered sequence of values held inline, with search, sort and
// shuffle. Items marked as ds_list or ds_map indices name nested structures
// that the list destroys when it is cleared or destroyed.
#pragma once
#include <cstdint>

#include "value/ds/ds_common.h"

class CDS_List {
public:
    CDS_List();
    virtual ~CDS_List();
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    void Add(const RValue* value);
    // position = count appends; outside 0 .. count nothing happens.
    void Insert(int32_t position, const RValue* value);
    // Extends the list when position >= count; `result`, when given, receives
    // a copy of the old item. Null, the list unchanged, for a negative
    // position or a refused growth.
    RValue* Set(int32_t position, const RValue* value, RValue* result = nullptr);
    void Replace(int32_t position, const RValue* value);
    void Delete(int32_t position);
    int32_t FindIndex(const RValue* value) const;
    RValue* GetItem(int32_t position) { return (position >= 0 && position < m_count) ? &m_pItems[position] : nullptr; }
    void Sort(bool ascending);
    void Shuffle();
    bool Empty() const { return m_count == 0; }
    int32_t Size() const { return m_count; }
    // Destroys the lists and maps that marked items name, then releases the
    // items; storage and capacity stay.
    void Clear();
    // A copy never owns what the other's marked items name: the copy holds
    // those indices as plain reals.
    void Copy(const CDS_List* other);
    char* WriteToString() const;
    bool ReadFromString(const char* text, bool legacy);
    void GCMark(DsMarkValueFn mark, uint32_t* bitmap, int32_t capacity);

    int32_t m_count;
    int32_t m_capacity;
    // Item 0; the storage block begins m_front slots before it, room that
    // inserts at the front take without moving the items and deletes at the
    // front leave.
    RValue* m_pItems;
    int32_t m_front;
    // Set when slots count .. capacity - 1 are known: undefined (released by
    // a clear) up to m_tailUndefinedEnd, the real 0 from there on, so that
    // the storage past the items may shift with them unseen.
    bool m_tailChecked;
    // None undefined when it is count or less.
    int32_t m_tailUndefinedEnd;
    // Set while Clear runs, so that a nested structure naming this list
    // (directly or through others) never destroys it mid-clear.
    bool m_clearing;

private:
    // False, the list unchanged, when the storage is refused.
    bool GrowTo(int64_t slots);
    // Storage of `slots` items from m_pItems on (the capacity unchanged).
    bool Reserve(int64_t slots);
    // Inserts at position 0 into the room before the items; false, nothing
    // done, when the slots past the items are not known (a front insert must
    // not shift what a later set past the end would show) or no room can be
    // made.
    bool InsertAtFront(const RValue* value);
    // Deletes item 0 by moving the window of slots up past it, which leaves
    // every slot a later set past the end would show as it was; false,
    // nothing done, where the slots past the items are not all the real 0.
    bool DeleteAtFront();
    // True once the slots past the items are known as m_tailChecked says.
    bool TailIsKnown();
    // Known and all the real 0.
    bool TailIsClean() { return TailIsKnown() && m_tailUndefinedEnd <= m_count; }
    bool GrowPast(int64_t count);  // room for count items and a step more
};
