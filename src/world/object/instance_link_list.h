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
    // Takes an entry of the list (a destroyed instance's, met by a walk) out
    // of it, as Remove would, but keeps the entry itself, its own links as
    // they were, until SLinkedList_FreeRetired: a walk standing on it still
    // goes on to the entries that followed it (the first of them still
    // listed, or one retired after it, whose links lead on the same way)
    // and back to those before it. The newest entry stays listed until one
    // is appended after it, so that a walk standing on it reaches the new
    // one.
    void RetireEntry(SLinkedListNode* node);
    // Frees every entry; the instances are left alone.
    void Clear();

    SLinkedListNode* m_pFirst = nullptr;
    SLinkedListNode* m_pLast = nullptr;
    int32_t m_count = 0;

private:
    SLinkedListNode* Locate(CInstance* item, uint32_t* slot);
    void Unlink(SLinkedListNode* node);
    void RetireNode(SLinkedListNode* node);

    // The newest entry, retired once another follows it (null: none).
    SLinkedListNode* m_pRetireLast = nullptr;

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

// Gives back every entry retired since the last call; only where no walk of
// a list can stand on one (the step's removal of destroyed instances, a
// room's or the game's end). True when there was one.
bool SLinkedList_FreeRetired();
