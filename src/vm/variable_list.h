// A list of variables in four buckets, keyed by variable id or by name, whose
// records come from one process-wide pool; with its buffer form (names and
// values, so that a reader binds the names it knows) and its dump text.
#pragma once
#include <cstdint>

#include "value/rvalue.h"

class IBuffer;
struct tagIConsole;

// One variable: its key (an int32 id or a string name), its value and the
// key's hash.
struct SVariableRecord {
    SVariableRecord* bucketNext;
    SVariableRecord* listNext;
    RValue key;
    RValue value;
    uint32_t hash;
};

// How ids and names of the variables a list holds map onto each other.
struct VariableNaming {
    // The name of an id; null when it has none.
    const char* (*nameOf)(int32_t id);
    // The id of a name; -1 when the name is not a variable.
    int32_t (*idOf)(const char* name);
};

class CVariableList {
public:
    static constexpr int32_t kBuckets = 4;

    CVariableList() = default;
    virtual ~CVariableList();
    CVariableList(const CVariableList&) = delete;
    CVariableList& operator=(const CVariableList&) = delete;

    // A new record keyed by id or by name (its value unset), in front of its
    // bucket and of the list of all records.
    SVariableRecord* InsertId(int32_t id);
    SVariableRecord* InsertName(const char* name);

    SVariableRecord* FindId(int32_t id) const;
    SVariableRecord* FindName(const char* name) const;
    // The record whose key equals the value (same hash, equal kind and payload).
    SVariableRecord* FindValue(const RValue* value) const;
    SVariableRecord* FindOrCreateId(int32_t id);

    // The indexed write and read of a variable (ARRAY_NO_INDEX for the whole
    // value); a read of an id the list does not hold gives the real 0.
    void SetId(int32_t id, int32_t arrayIndex, const RValue* value);
    bool GetId(int32_t id, int32_t arrayIndex, RValue* result) const;

    // This list becomes a copy of the other: keys and values, references
    // taken.
    void CopyFrom(const CVariableList& other);
    // Every record back to the pool.
    void Clear();

    // s32 count, then per record its name (string) and its value.
    void WriteToBuffer(IBuffer* buffer, const VariableNaming& naming) const;
    // Clears the list, then reads records: a name the naming does not know is
    // reported ("WARNING: Load game failed to find variable") and its value
    // dropped; a known one becomes an id record. False when the buffer ends
    // inside the records (what was read is kept).
    bool ReadFromBuffer(IBuffer* buffer, const VariableNaming& naming);
    // One line per record: "name = ", "NULL = " or "name(id) = ", then the
    // value's dump text.
    void Dump(tagIConsole* console, const VariableNaming& naming) const;

    SVariableRecord* First() const { return m_pList; }
    int32_t Count() const { return m_count; }

private:
    SVariableRecord* Link(SVariableRecord* record);

    SVariableRecord* m_buckets[kBuckets] = {};
    SVariableRecord* m_pList = nullptr;
    int32_t m_count = 0;
};

// Records waiting in the pool's free list (they live as long as the process).
int32_t VariableList_PoolFreeCount();

// The value as dump text: reals as "%d" when whole else "%f", strings quoted,
// arrays as nested braces (at most 30 rows of 30 elements), the other kinds
// by name or pointer.
void RValue_DumpText(tagIConsole* console, const RValue* value);
