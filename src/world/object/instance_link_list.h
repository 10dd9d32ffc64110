// The doubly linked lists of instances that an object type keeps (its own
// instances, and those of itself and its descendants), oldest first. Each
// entry is a small node of its own, so one instance can sit in many lists.
// A list from which an entry far from the front is removed gets an index
// beside it (open addressing by instance, each instance's entries oldest
// first), so that later removals find their entries at once wherever they
// are: instances leave in depth order or all at once at a room's end, not
// only in the order they joined.
#pragma once
#include <cstdint>

class CInstance;

struct SLinkedListNode {
    SLinkedListNode* m_pNext;
    SLinkedListNode* m_pPrev;
    CInstance* m_pItem;
};

class SLinkedList {
public:
    SLinkedList() = default;
    ~SLinkedList() { Clear(); }
    SLinkedList(const SLinkedList&) = delete;
    SLinkedList& operator=(const SLinkedList&) = delete;

    // Appends a new entry holding the instance at the end (the newest).
    void Append(CInstance* item);
    // Unlinks and frees the first entry that holds the instance; false when
    // there is none.
    bool Remove(CInstance* item);
    // Frees every entry; the instances are left alone.
    void Clear();

    SLinkedListNode* m_pFirst = nullptr;
    SLinkedListNode* m_pLast = nullptr;
    int32_t m_count = 0;

private:
    struct IndexSlot {
        const CInstance* item;  // null: empty
        SLinkedListNode* node;
    };
    uint32_t Home(const CInstance* item) const;
    bool BuildIndex(uint32_t capacity);
    void IndexAdd(SLinkedListNode* node);
    void IndexRemove(uint32_t slot);
    void FreeIndex();

    IndexSlot* m_pIndex = nullptr;
    uint32_t m_indexMask = 0;
    uint32_t m_indexShift = 0;
};
