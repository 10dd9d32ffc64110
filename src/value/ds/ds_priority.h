// ds_priority: values with priorities in two parallel arrays in storage
// order; among equal priorities the earliest entry wins. The minimum and
// the maximum each come from a heap of the priorities, made on the first
// such query of a queue that is not small and kept up to date from then on,
// wherever it gives what the scan of the storage gives; elsewhere (NaNs,
// priorities within the precision of the extreme, mixed kinds) the queue
// scans. Look-ups by value go through an index of the values, made on the
// first such look-up of a queue that is not small, in the same way.
#pragma once
#include <cstdint>
#include <memory>

#include "value/ds/ds_common.h"
#include "value/ds/ds_priority_order.h"
#include "value/ds/ds_priority_values.h"

class CDS_Priority {
public:
    CDS_Priority();
    virtual ~CDS_Priority();
    CDS_Priority(const CDS_Priority&) = delete;
    CDS_Priority& operator=(const CDS_Priority&) = delete;

    void Add(const RValue* value, const RValue* priority);
    // These act on the first entry whose value compares equal.
    void ChangePriority(const RValue* value, const RValue* priority);
    RValue* FindPriority(const RValue* value);
    void DeleteValue(const RValue* value);
    // The removed value goes into `result` (the real 0 when empty).
    void DeleteMin(RValue* result);
    void DeleteMax(RValue* result);
    RValue* FindMin();
    RValue* FindMax();
    bool Empty() const { return m_count == 0; }
    int32_t Size() const { return m_count; }
    void Clear();
    void Copy(const CDS_Priority* other);
    char* WriteToString() const;
    bool ReadFromString(const char* text, bool legacy);
    void GCMark(DsMarkValueFn mark, uint32_t* bitmap, int32_t capacity);
    // Values were written into m_pValues from outside (the debugger).
    void ValuesReplaced() { m_pValueIndex.reset(); }

    int32_t m_count;
    int32_t m_valueCapacity;
    RValue* m_pValues;
    int32_t m_priorityCapacity;
    RValue* m_pPriorities;

private:
    int32_t FindValueIndex(const RValue* value);
    int32_t FindExtreme(bool maximum);
    int32_t ScanExtreme(bool maximum, double eps) const;
    void DeleteAt(int32_t best, RValue* result);
    // Entry i's priority is about to change or go: out of the heaps.
    void Unindex(int32_t i);
    void Reindex(int32_t i);
    // The last entry has moved into the hole at i.
    void RenumberLast(int32_t last, int32_t i);
    void DropOrders();
    // Entry i's value is about to go; the last entry has moved into i.
    void UnindexValue(int32_t i);
    void RenumberValue(int32_t last, int32_t i);

    std::unique_ptr<DsPriorityOrder> m_pMinOrder, m_pMaxOrder;
    std::unique_ptr<DsPriorityValues> m_pValueIndex;
};
