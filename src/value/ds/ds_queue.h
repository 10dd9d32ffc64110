// ds_queue: values enqueued at the end and dequeued at the start of one
// inline array, compacted when the dead prefix grows large.
#pragma once
#include <cstdint>

#include "value/ds/ds_common.h"

class CDS_Queue {
public:
    CDS_Queue();
    virtual ~CDS_Queue();
    CDS_Queue(const CDS_Queue&) = delete;
    CDS_Queue& operator=(const CDS_Queue&) = delete;

    void Enqueue(const RValue* value);
    // The removed head's slot (it keeps the value until overwritten), or null.
    RValue* Dequeue();
    RValue* Head();
    RValue* Tail();
    bool Empty() const { return m_start == m_end; }
    int32_t Size() const { return m_end - m_start; }
    // Releases every slot; the storage block is kept for the next enqueue.
    void Clear();
    void Copy(const CDS_Queue* other);
    char* WriteToString() const;
    bool ReadFromString(const char* text, bool legacy);
    void GCMark(DsMarkValueFn mark, uint32_t* bitmap, int32_t capacity);

    int32_t m_end;       // one past the last item
    int32_t m_start;     // the head item
    int32_t m_capacity;
    RValue* m_pItems;
};
