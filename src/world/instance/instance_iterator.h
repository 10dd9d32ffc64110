// Walks the instances of a target: -3 all instances of the current room,
// -2 other, -1 self, an instance id (100000 and above), or an object index
// with its descendants. An object target also gives the instances whose
// object or activation changed during the current step (not yet in the right
// lists), and with the include flag the deactivated ones. No flags are
// tested: callers skip what they do not want.
//
//   CInstanceIterator it;
//   it.Init(target, self, other, false);
//   for (CInstance* i; (i = it.Current()) != nullptr; it.Next()) ...
#pragma once
#include <cstdint>

class CInstance;
class CObject;
struct SLinkedListNode;

constexpr int32_t TARGET_SELF = -1;
constexpr int32_t TARGET_OTHER = -2;
constexpr int32_t TARGET_ALL = -3;
constexpr int32_t TARGET_NOONE = -4;

class CInstanceIterator {
public:
    void Init(int32_t target, CInstance* self, CInstance* other, bool includeDeactivated);
    CInstance* Current();
    void Next();
    // Back to the entry before the current one, in the room's active list or
    // an object's list; false, nothing moved, at the first entry or in any
    // other phase.
    bool Previous();

    enum Phase : int32_t {
        PHASE_ALL = -2,
        PHASE_SINGLE = -1,
        PHASE_OBJECT_LIST = 0,
        PHASE_OBJECT_CHANGES = 1,
        PHASE_ACTIVATION_CHANGES = 2,
        PHASE_DEACTIVATED = 3,
    };

    SLinkedListNode* m_pEntry = nullptr;
    CInstance* m_pAll = nullptr;
    CInstance* m_pDeactivated = nullptr;
    CObject* m_pObject = nullptr;
    CInstance* m_pSingle = nullptr;
    int32_t m_target = 0;
    int32_t m_phase = PHASE_SINGLE;
    int32_t m_position = 0;
    bool m_includeDeactivated = false;

private:
    bool Matches(CInstance* instance) const;
};
