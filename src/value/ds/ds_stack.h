// ds_stack: values pushed and popped at the top, held inline.
#pragma once
#include <cstdint>

#include "value/ds/ds_common.h"

class CDS_Stack {
public:
    CDS_Stack();
    virtual ~CDS_Stack();
    CDS_Stack(const CDS_Stack&) = delete;
    CDS_Stack& operator=(const CDS_Stack&) = delete;

    // (inline while there is room: a push per built-in call)
    void Push(const RValue* value)
    {
        if (m_count >= m_capacity && !Grow()) [[unlikely]] return;
        DsStoreSlot(&m_pItems[m_count], value);
        ++m_count;
    }
    // The removed top's slot (it keeps the value until overwritten), or null.
    RValue* Pop()
    {
        if (m_count == 0) return nullptr;
        --m_count;
        return &m_pItems[m_count];
    }
    RValue* Top();
    bool Empty() const { return m_count == 0; }
    int32_t Size() const { return m_count; }
    // Releases every slot and frees the storage.
    void Clear();
    void Copy(const CDS_Stack* other);
    char* WriteToString() const;
    bool ReadFromString(const char* text, bool legacy);
    void GCMark(DsMarkValueFn mark, uint32_t* bitmap, int32_t capacity);

    int32_t m_count;
    int32_t m_capacity;
    RValue* m_pItems;

private:
    // Room for more items; false (nothing changed) where none can be had.
    bool Grow();
};
