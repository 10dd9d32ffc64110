/*
 * Stores variables in a hash table keyed by integer id or by name, with a second chain through all
 * records for walking them. Link puts a record at the front of both its bucket and the list, so
 * walks run from the newest record to the oldest. Records come from one pool shared by all lists
 * and go back to it on Clear; the pool has no lock, so lists must not be changed from two threads
 * at once. Saving writes names instead of ids, and loading maps the names back through the
 * VariableNaming callbacks.
 */
#include "vm/variable_list.h"

#include <cmath>
#include <cstring>

#include "foundation/console.h"
#include "foundation/crc32.h"
#include "foundation/memory_manager.h"
#include "value/buffer/buffer.h"
#include "value/rvalue_array.h"
#include "value/rvalue_buffer.h"
#include "value/rvalue_convert.h"

namespace {

// The pool's free list: released records go to its front and new ones are
// taken from there. Records are never handed back to the system.
SVariableRecord* s_freeRecords = nullptr;
// Length of the chain above; TakeRecord and ReleaseRecord must change both together.
int32_t s_freeCount = 0;

SVariableRecord* TakeRecord() {
    SVariableRecord* r = s_freeRecords;
    if (r != nullptr) {
        s_freeRecords = r->listNext;
        --s_freeCount;
    } else {
        r = new SVariableRecord;
    }
    r->bucketNext = r->listNext = nullptr;
    // A reused record still carries its old key and value bits. Their contents were freed on
    // release, so they are overwritten here, not freed again.
    r->key.v64 = 0;
    r->key.flags = 0;
    r->key.kind = KIND_UNSET;
    r->value = r->key;
    r->hash = 0;
    return r;
}

// Overwrites listNext and leaves the owner's bucket chain alone, so the caller must have read the
// next record already and must drop its own links, as Clear does.
void ReleaseRecord(SVariableRecord* r) {
    if (RValue_NeedsFree(r->key)) RValue_Free(&r->key);
    if (RValue_NeedsFree(r->value)) RValue_Free(&r->value);
    r->bucketNext = nullptr;
    r->listNext = s_freeRecords;
    s_freeRecords = r;
    ++s_freeCount;
}

bool IsNameKey(const RValue& key) { return RValue_Kind(key) == KIND_STRING; }

// The value hash: reals truncated, strings the CRC-32 of their text,
// integers their low 32 bits, anything else its payload's low bits.
uint32_t ValueHash(const RValue* v) {
    // Must agree with the hashes InsertId and InsertName store, or FindValue would search the
    // wrong bucket. Real 5.0 hashes to 5 just like id 5, and -1.0 gives 0xFFFFFFFF just like id
    // -1.
    switch (RValue_Kind(*v)) {
        case KIND_REAL:
        case KIND_BOOL:
            return static_cast<uint32_t>(RealToInt64(v->val));
        case KIND_STRING:
            return CRC32_String(RValue_StringText(*v));
        case KIND_INT32:
            return static_cast<uint32_t>(v->v32);
        default:
            return static_cast<uint32_t>(v->v64);
    }
}

bool SameValue(const RValue* a, const RValue* b) {
    const uint32_t ka = RValue_Kind(*a), kb = RValue_Kind(*b);
    auto numeric = [](uint32_t k) { return k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL; };
    // Numbers of different kinds compare as reals, so int32 3 equals real 3.0. The copies are
    // there because the arguments are const.
    if (numeric(ka) && numeric(kb)) {
        RValue ca = *a, cb = *b;
        return RValue_ToReal(&ca) == RValue_ToReal(&cb);
    }
    if (ka != kb) return false;
    if (ka == KIND_STRING) {
        const char* ta = RValue_StringText(*a);
        const char* tb = RValue_StringText(*b);
        // With a null text on either side, the strings are equal only if both are null.
        return ta != nullptr && tb != nullptr ? strcmp(ta, tb) == 0 : ta == tb;
    }
    // These kinds carry no payload that matters, so leftover bits are ignored.
    if (ka == KIND_UNDEFINED || ka == KIND_UNSET || ka == KIND_NULL) return true;
    // Arrays and objects compare by their pointer, not by contents.
    return a->v64 == b->v64;
}

// The end is the used size, or the whole size while nothing is marked as used. At position 16,
// used size 40 leaves 24 bytes; used size 0 with size 64 leaves 48. A position past the end gives
// 0.
int64_t BytesLeft(const IBuffer* b) {
    const int64_t end = b->m_UsedSize > 0 ? b->m_UsedSize : b->m_Size;
    return end > b->m_Position ? end - b->m_Position : 0;
}

// A null array prints as one without rows. Nested arrays come back here through RValue_DumpText,
// each with its own limit of 30.
void DumpArray(tagIConsole* console, const RValueArray* array) {
    constexpr int32_t kShown = 30;
    console->Output("{ ");
    const int32_t rows = array != nullptr ? array->rowCount : 0;
    for (int32_t r = 0; r < rows && r < kShown; ++r) {
        const RValueArrayRow& row = array->rows[r];
        console->Output("{ ");
        for (int32_t i = 0; i < row.length && i < kShown; ++i) {
            if (i > 0) console->Output(" ,");
            RValue_DumpText(console, &row.values[i]);
        }
        if (row.length > kShown) console->Output(" ... ");
        console->Output("},  ");
    }
    if (rows > kShown) console->Output(" ... ");
    console->Output(" }");
}

}  // namespace

int32_t VariableList_PoolFreeCount() { return s_freeCount; }

CVariableList::~CVariableList() { Clear(); }

// The hash must be set before this call. The mask reaches every bucket only while kBuckets is a
// power of two.
SVariableRecord* CVariableList::Link(SVariableRecord* r) {
    SVariableRecord*& bucket = m_buckets[r->hash & (kBuckets - 1)];
    r->bucketNext = bucket;
    bucket = r;
    r->listNext = m_pList;
    m_pList = r;
    ++m_count;
    return r;
}

// Does not look for an existing record: a second one with the same id hides the first from FindId,
// while both stay in the list and the count.
SVariableRecord* CVariableList::InsertId(int32_t id) {
    SVariableRecord* r = TakeRecord();
    r->key.kind = KIND_INT32;
    r->key.v32 = id;
    r->hash = static_cast<uint32_t>(id);
    return Link(r);
}

SVariableRecord* CVariableList::InsertName(const char* name) {
    SVariableRecord* r = TakeRecord();
    r->key.kind = KIND_UNDEFINED;
    RValue_MakeString(&r->key, name);
    r->hash = CRC32_String(name);
    return Link(r);
}

SVariableRecord* CVariableList::FindId(int32_t id) const {
    // A name record can share the bucket, so the key's kind is tested before its integer is read.
    for (SVariableRecord* r = m_buckets[static_cast<uint32_t>(id) & (kBuckets - 1)]; r != nullptr; r = r->bucketNext)
        if (RValue_Kind(r->key) == KIND_INT32 && r->key.v32 == id) return r;
    return nullptr;
}

SVariableRecord* CVariableList::FindName(const char* name) const {
    if (name == nullptr) return nullptr;
    const uint32_t hash = CRC32_String(name);
    for (SVariableRecord* r = m_buckets[hash & (kBuckets - 1)]; r != nullptr; r = r->bucketNext) {
        // Comparing the stored hash first spares a text comparison for most other names in the
        // bucket.
        if (r->hash != hash || !IsNameKey(r->key)) continue;
        const char* text = RValue_StringText(r->key);
        if (text != nullptr && strcmp(text, name) == 0) return r;
    }
    return nullptr;
}

// Matches across number kinds: real 5.0 finds the record of id 5. Real 5.5 lands on the same hash,
// but SameValue refuses it.
SVariableRecord* CVariableList::FindValue(const RValue* value) const {
    const uint32_t hash = ValueHash(value);
    for (SVariableRecord* r = m_buckets[hash & (kBuckets - 1)]; r != nullptr; r = r->bucketNext)
        if (ValueHash(&r->key) == hash && SameValue(&r->key, value)) return r;
    return nullptr;
}

SVariableRecord* CVariableList::FindOrCreateId(int32_t id) {
    SVariableRecord* r = FindId(id);
    return r != nullptr ? r : InsertId(id);
}

void CVariableList::SetId(int32_t id, int32_t arrayIndex, const RValue* value) {
    RValue_SetIndexed(&FindOrCreateId(id)->value, value, arrayIndex);
}

bool CVariableList::GetId(int32_t id, int32_t arrayIndex, RValue* result) const {
    SVariableRecord* r = FindId(id);
    if (r == nullptr) {
        // What result held is released first, so the caller must pass an initialised value even
        // when the id may be missing.
        if (RValue_NeedsFree(*result)) RValue_Free(result);
        *result = RValue_Real(0.0);
        return false;
    }
    return RValue_GetIndexed(result, &r->value, arrayIndex);
}

void CVariableList::CopyFrom(const CVariableList& other) {
    // Clearing first would destroy the source when a list is copied onto itself.
    if (&other == this) return;
    Clear();
    // Walked into a vector of the other's order, then linked from its last so
    // that the copy lists its records in the same order.
    int32_t n = other.m_count;
    SVariableRecord** order = n > 0 ? new SVariableRecord*[static_cast<size_t>(n)] : nullptr;
    int32_t k = 0;
    for (SVariableRecord* r = other.m_pList; r != nullptr && k < n; r = r->listNext) order[k++] = r;
    // Link prepends, so the last record goes in first: a source listing C, B, A is linked as A, B,
    // C and lists as C, B, A again.
    for (int32_t i = k - 1; i >= 0; --i) {
        SVariableRecord* copy = TakeRecord();
        ValueCopy(&copy->key, &order[i]->key);
        ValueCopy(&copy->value, &order[i]->value);
        copy->hash = order[i]->hash;
        Link(copy);
    }
    delete[] order;
}

void CVariableList::Clear() {
    SVariableRecord* r = m_pList;
    while (r != nullptr) {
        // Read before the release, which points listNext into the pool.
        SVariableRecord* next = r->listNext;
        ReleaseRecord(r);
        r = next;
    }
    // All records are gone at this point, so the buckets are emptied wholesale instead of
    // unlinking one by one.
    for (SVariableRecord*& b : m_buckets) b = nullptr;
    m_pList = nullptr;
    m_count = 0;
}

// The layout is a signed 32-bit count, then a name and a value for each record, and must stay in
// step with ReadFromBuffer. Loading prepends again, so a list C, B, A comes back as A, B, C.
void CVariableList::WriteToBuffer(IBuffer* b, const VariableNaming& naming) const {
    RValue count = RValue_Real(m_count);
    b->Write(eBuffer_S32, &count);
    for (SVariableRecord* r = m_pList; r != nullptr; r = r->listNext) {
        const char* name = nullptr;
        if (IsNameKey(r->key)) {
            name = RValue_StringText(r->key);
        } else if (naming.nameOf != nullptr) {
            name = naming.nameOf(r->key.v32);
        }
        // A record without a known name is still written, since the count above already includes
        // it.
        b->WriteString(name != nullptr ? name : "");
        RValue_WriteToBuffer(&r->value, b);
    }
}

// Old contents are dropped even if the load fails, and a failure midway keeps the records read so
// far. All loaded records are keyed by id, including those saved under a name key.
bool CVariableList::ReadFromBuffer(IBuffer* b, const VariableNaming& naming) {
    Clear();
    RValue word = RValue_Real(0);
    if (b->Read(eBuffer_S32, &word) != 0) return false;
    const int32_t count = RealToInt32(RValue_ToReal(&word));
    RValue_Free(&word);
    // Every record takes a name's zero byte and a kind word at least.
    if (count < 0 || int64_t(count) * 5 > BytesLeft(b)) return false;
    for (int32_t i = 0; i < count; ++i) {
        if (BytesLeft(b) < 1) return false;
        const int32_t start = b->m_Position;
        char* name = b->ReadString();
        // A position that has not moved means no name was consumed.
        if (name == nullptr || b->m_Position <= start) {
            MM_FREE(name);
            return false;
        }
        RValue value;
        // Gives the value a defined kind, so it can be released below even when the read fails.
        RValue_SetUndefined(&value);
        const bool read = RValue_ReadFromBufferChecked(&value, b);
        // A failed read also takes -1, which sends the partly read value to the release branch.
        const int32_t id = read && naming.idOf != nullptr ? naming.idOf(name) : -1;
        if (read && id < 0) DebugConsole->Output("WARNING: Load game failed to find variable \"%s\"\n", name);
        MM_FREE(name);
        if (id >= 0) {
            SVariableRecord* r = InsertId(id);
            // A plain copy that hands the contents over to the record, so the local value must not
            // be freed on this path.
            r->value = value;
        } else if (RValue_NeedsFree(value)) {
            RValue_Free(&value);
        }
        // Tested only now, after the name and value have been released. An unknown name alone does
        // not end the load: its value is dropped and the next record is read.
        if (!read) return false;
    }
    return true;
}

void CVariableList::Dump(tagIConsole* console, const VariableNaming& naming) const {
    for (SVariableRecord* r = m_pList; r != nullptr; r = r->listNext) {
        if (IsNameKey(r->key)) {
            const char* text = RValue_StringText(r->key);
            if (text != nullptr) {
                console->Output("%s = ", text);
            } else {
                console->Output("NULL = ");
            }
        } else {
            const char* name = naming.nameOf != nullptr ? naming.nameOf(r->key.v32) : nullptr;
            console->Output("%s(%d) = ", name != nullptr ? name : "", r->key.v32);
        }
        RValue_DumpText(console, &r->value);
        console->Output("\n");
    }
}

// Arrays print their entries, while objects and pointers print only an address.
void RValue_DumpText(tagIConsole* console, const RValue* v) {
    switch (RValue_Kind(*v)) {
        case KIND_REAL: {
            const double d = v->val;
            // Whole numbers print as integers; those no integer holds (and
            // NaN) print as the real they are.
            if (d == std::floor(d) && std::fabs(d) < 9.2e18) {
                // The range test keeps the cast within 64 bits and also turns infinity away, which
                // passes the floor test. So 3.0 prints as 3, and 2.5 as 2.500000.
                console->Output("%lld", static_cast<long long>(d));
            } else {
                console->Output("%f", d);
            }
            break;
        }
        case KIND_STRING: {
            const char* text = RValue_StringText(*v);
            console->Output("\"%s\"", text != nullptr ? text : "");
            break;
        }
        case KIND_ARRAY:
            DumpArray(console, v->pArray);
            break;
        case KIND_PTR:
            console->Output("%p", v->ptr);
            break;
        case KIND_UNDEFINED:
            console->Output("undefined");
            break;
        case KIND_OBJECT:
            console->Output("[[Object %p]]", static_cast<void*>(v->pObj));
            break;
        case KIND_INT32:
            console->Output("%d", v->v32);
            break;
        case KIND_INT64:
            console->Output("%lld", static_cast<long long>(v->v64));
            break;
        case KIND_BOOL:
            // Booleans keep their state in the real field, so any nonzero real prints as true.
            console->Output("%s", v->val != 0.0 ? "true" : "false");
            break;
        case KIND_ITERATOR:
            console->Output("iterator");
            break;
        case KIND_UNSET:
            console->Output("unset");
            break;
        default:
            console->Output("UNKNOWN TYPE!!!");
            break;
    }
}
