// The loop's element store of a stack entry (VM_WriteElement) against the
// store's own path (RValue_SetIndexed, then the entry released): where the
// loop takes the store, both leave the same values, reference counts and
// owners; where the store could copy, grow or run code, the loop leaves it.
// The accessor store's inline case likewise against its routine's write
// (VM_AccessorStoreSlow), which writes in place whoever shares the record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "value/rvalue.h"
#include "value/rvalue_array.h"
#include "value/value_test_support.h"
#include "vm/interpreter/vm_elements.h"
#include "vm/interpreter/vm_intrinsics.h"

namespace {

// Checks two fast element stores by running each against its slower reference path on a separately
// built but equal World, then comparing the text that Summary gives for both. A World is set up
// from one value of each enum: who owns the container array, what the written element held before,
// and what the stack entry holds. References are the delicate part: a fast store that answers true
// has taken over the entry's reference, so the tests release the entry themselves only when it
// answers false.
enum class Container { Owned, SharedOwnerHere, SharedOwnerElsewhere, NoOwnerAlone };
// PastTheEnd leaves x with one element, so a store at index 1 has to grow the row; RoomPastTheEnd
// gives five elements with spare room behind them.
enum class Old { Real, String, SharedArray, OnlyHeldArray, PastTheEnd, RoomPastTheEnd };
// HeldArray is also referenced by v, while UnownedArray has the entry as its only holder and no
// owner.
enum class Entry { Real, String, HeldArray, UnownedArray, Undefined };

// x holds the container array (x[0] = 1, x[1] the old element); z may share
// it; y holds the old element's array; v the array the entry copies.
struct World {
    // Array records keep the address of their owning variable, so a World must stay where it was
    // built; a copied or moved one would leave owner pointers aimed at the old object.
    RValue x = MakeKind(KIND_UNDEFINED), y = MakeKind(KIND_UNDEFINED), z = MakeKind(KIND_UNDEFINED),
           v = MakeKind(KIND_UNDEFINED);
    // Stands for the value on the interpreter's stack. The destructor leaves it alone: the store
    // or the test must use up its reference.
    RValue entry = MakeKind(KIND_UNDEFINED);
    // The record x held at the start, kept without a counted reference, so that Summary can tell a
    // write in place from a copy.
    RValueArray* original = nullptr;

    World(Container c, Old old, Entry e) {
        RValue one = MakeReal(1);
        RValue_SetIndexed(&x, &one, 0);
        original = x.pArray;
        switch (old) {
        case Old::Real: Set(&x, 1, MakeReal(2)); break;
        case Old::String: Set(&x, 1, MakeString("old")); break;
        // y keeps its reference, so overwriting x[1] lowers the count from 2 to 1 and does not
        // free the array.
        case Old::SharedArray:
            Set(&y, 0, MakeReal(5));
            RValue_SetIndexed(&x, &y, 1);
            break;
        case Old::OnlyHeldArray: {
            RValue t = MakeKind(KIND_UNDEFINED);
            Set(&t, 0, MakeReal(6));
            RValue_SetIndexed(&x, &t, 1);
            // Dropping t leaves x[1] with the last reference, so overwriting the element would end
            // the array.
            Release(t);
            break;
        }
        case Old::PastTheEnd: break;
        case Old::RoomPastTheEnd:
            // x[0] .. x[4]: the row's growth leaves room for 8
            for (int32_t i = 1; i <= 4; ++i) Set(&x, i, MakeReal(i + 1));
            break;
        }
        // Sharing comes after the elements are filled in. Once z owns the record, a store through
        // x would copy it and original would no longer be x's array.
        switch (c) {
        case Container::Owned: break;
        case Container::SharedOwnerHere: RValue_SetIndexed(&z, &x, ARRAY_NO_INDEX); break;
        case Container::SharedOwnerElsewhere:
            RValue_SetIndexed(&z, &x, ARRAY_NO_INDEX);
            // Ownership is moved to z by hand, which makes x a variable that shares the record
            // without owning it.
            original->owner = &z;
            break;
        case Container::NoOwnerAlone: original->owner = nullptr; break;
        }
        switch (e) {
        case Entry::Real: entry = MakeReal(7); break;
        case Entry::String: entry = MakeString("new"); break;
        case Entry::HeldArray:
            Set(&v, 0, MakeReal(8));
            entry = v;
            // The plain assignment above copies the pointer without counting it, so the entry's
            // reference is added here; v and the entry then hold one each.
            ++v.pArray->refCount;
            break;
        case Entry::UnownedArray:
            Set(&v, 0, MakeReal(9));
            entry = v;
            // Resetting v hands its reference to the entry; otherwise the destructor would release
            // the same array a second time.
            v = MakeKind(KIND_UNDEFINED);
            entry.pArray->owner = nullptr;
            break;
        case Entry::Undefined: break;
        }
    }
    ~World() {
        Release(x);
        Release(y);
        Release(z);
        Release(v);
    }

    // The element gets its own reference from the store, so releasing the temporary leaves the
    // element as the only holder of a new string.
    static void Set(RValue* var, int32_t index, RValue value) {
        RValue_SetIndexed(var, &value, index);
        Release(value);
    }

    // Gives owners as names because the two compared Worlds lie at different addresses. An owner
    // can also be an element slot of x, found by checking that the pointer falls within row 0.
    std::string Owner(const RValueArray* a) const {
        const RValue* o = a->owner;
        if (o == nullptr) return "none";
        if (o == &x) return "x";
        if (o == &y) return "y";
        if (o == &z) return "z";
        if (o == &v) return "v";
        if (o == &g_VMNoVariable) return "no variable";
        const RValueArray* xa = x.pArray;
        if (xa != nullptr && xa->rowCount > 0 && o >= xa->rows[0].values && o < xa->rows[0].values + xa->rows[0].length)
            return "x[" + std::to_string(o - xa->rows[0].values) + "]";
        return "other";
    }

    std::string Describe(const RValue& value) const {
        switch (value.kind & KIND_MASK) {
        case KIND_REAL: return std::to_string(value.val) + " flags " + std::to_string(value.flags);
        case KIND_STRING: return std::string("'") + RValue_StringText(value) + "' refs " +
                                 std::to_string(value.pRefString->refCount);
        case KIND_ARRAY: {
            const RValueArray* a = value.pArray;
            // Names a record by identity, so arrays that are neither x's original nor held by y or
            // v, such as an unowned entry's, show as "?".
            std::string name = a == original ? "A" : a == y.pArray ? "B" : a == v.pArray ? "C" : "?";
            std::string text = "array " + name + " refs " + std::to_string(a->refCount) + " owner " + Owner(a) +
                               " length " + std::to_string(a->rowCount > 0 ? a->rows[0].length : 0);
            // Follows element 0 only, which is a real in the arrays built here, so the recursion
            // stops there.
            if (a->rowCount > 0 && a->rows[0].length > 0) text += " [0] " + Describe(a->rows[0].values[0]);
            return text;
        }
        default: return "kind " + std::to_string(value.kind);
        }
    }

    // Everything the store may have changed, as the variables see it.
    std::string Summary() const {
        std::string s = "x: " + Describe(x) + (x.pArray == original ? " (same record)" : " (a copy)");
        const RValueArray* xa = x.pArray;
        // Lists the whole length so that a gap is compared too: a store at index 7 into five
        // elements must also leave equal x[5] and x[6].
        for (int32_t c = 0; c < xa->rows[0].length; ++c) s += "\nx[" + std::to_string(c) + "]: " + Describe(xa->rows[0].values[c]);
        if ((z.kind & KIND_MASK) == KIND_ARRAY) s += "\nz: " + Describe(z);
        if ((y.kind & KIND_MASK) == KIND_ARRAY) s += "\ny: " + Describe(y);
        if ((v.kind & KIND_MASK) == KIND_ARRAY) s += "\nv: " + Describe(v);
        return s;
    }
};

TEST(VMElementStore, TheLoopsStoreLeavesWhatTheStoresOwnPathLeaves) {
    struct Case {
        Container container;
        Old old;
        Entry entry;
        // What VM_WriteElement must answer; the summaries have to match either way.
        bool taken;
        // The default is the old element's place. With RoomPastTheEnd, 5 to 7 fit the spare room
        // and 8 is the first index that needs growth.
        int32_t index = 1;
    };
    const std::vector<Case> cases = {
        {Container::Owned, Old::Real, Entry::Real, true},
        {Container::Owned, Old::Real, Entry::String, true},
        {Container::Owned, Old::Real, Entry::HeldArray, true},
        {Container::Owned, Old::Real, Entry::UnownedArray, true},
        {Container::Owned, Old::String, Entry::Real, true},
        {Container::Owned, Old::String, Entry::String, true},
        {Container::Owned, Old::String, Entry::HeldArray, true},
        {Container::Owned, Old::SharedArray, Entry::Real, true},
        {Container::Owned, Old::SharedArray, Entry::HeldArray, true},
        {Container::Owned, Old::SharedArray, Entry::UnownedArray, true},
        {Container::SharedOwnerHere, Old::SharedArray, Entry::HeldArray, true},
        {Container::NoOwnerAlone, Old::String, Entry::HeldArray, true},
        // the last reference to an array may end in the game's code
        {Container::Owned, Old::OnlyHeldArray, Entry::HeldArray, false},
        {Container::Owned, Old::OnlyHeldArray, Entry::Real, false},
        // another variable owns the record: the store copies it
        {Container::SharedOwnerElsewhere, Old::Real, Entry::HeldArray, false},
        {Container::SharedOwnerElsewhere, Old::SharedArray, Entry::Real, false},
        // the row grows
        {Container::Owned, Old::PastTheEnd, Entry::HeldArray, false},
        {Container::Owned, Old::Real, Entry::Undefined, false},
        {Container::Owned, Old::RoomPastTheEnd, Entry::Real, false, 8},
        // past the length, within the row's room: the next element, one past
        // a gap (which holds zeros), and each value the store takes as it is
        {Container::Owned, Old::RoomPastTheEnd, Entry::Real, true, 5},
        {Container::Owned, Old::RoomPastTheEnd, Entry::String, true, 7},
        {Container::Owned, Old::RoomPastTheEnd, Entry::HeldArray, true, 6},
        {Container::Owned, Old::RoomPastTheEnd, Entry::UnownedArray, true, 5},
        {Container::SharedOwnerHere, Old::RoomPastTheEnd, Entry::Real, true, 5},
        {Container::NoOwnerAlone, Old::RoomPastTheEnd, Entry::Real, true, 7},
        // ... but not where the store copies the record or takes no value
        {Container::SharedOwnerElsewhere, Old::RoomPastTheEnd, Entry::Real, false, 5},
        {Container::Owned, Old::RoomPastTheEnd, Entry::Undefined, false, 5},
        {Container::Owned, Old::RoomPastTheEnd, Entry::Real, false, 32000},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE("case " + std::to_string(k));
        World own(c.container, c.old, c.entry);
        RValue_SetIndexed(&own.x, &own.entry, c.index);
        // RValue_SetIndexed adds a reference of its own, so the stack's one is dropped here. For a
        // HeldArray entry the count goes 2, 3, then back to 2: v and x[1].
        if (RValue_NeedsFree(own.entry)) RValue_Free(&own.entry);

        World loop(c.container, c.old, c.entry);
        const bool taken = VM_WriteElement(&loop.x, c.index, loop.entry);
        EXPECT_EQ(taken, c.taken);
        // A refused store must have changed nothing, since the full path now runs on the same
        // World and a partial write would show in the summary.
        if (!taken) {
            // what the handlers do then
            RValue_SetIndexed(&loop.x, &loop.entry, c.index);
            if (RValue_NeedsFree(loop.entry)) RValue_Free(&loop.entry);
        }
        EXPECT_EQ(loop.Summary(), own.Summary());
    }
}

TEST(VMElementStore, TheAccessorsInlineStoreLeavesWhatItsRoutineLeaves) {
    struct Case {
        Container container;
        Old old;
        Entry entry;
    };
    // No expected answer is listed: the inline store must simply agree with its routine, both in
    // what it returns and in what it leaves behind.
    const std::vector<Case> cases = {
        {Container::Owned, Old::Real, Entry::Real},
        {Container::Owned, Old::Real, Entry::HeldArray},
        {Container::Owned, Old::String, Entry::UnownedArray},
        {Container::Owned, Old::SharedArray, Entry::String},
        {Container::Owned, Old::SharedArray, Entry::HeldArray},
        {Container::SharedOwnerElsewhere, Old::SharedArray, Entry::HeldArray},
        {Container::NoOwnerAlone, Old::Real, Entry::UnownedArray},
        {Container::Owned, Old::OnlyHeldArray, Entry::Real},
        {Container::Owned, Old::PastTheEnd, Entry::HeldArray},
        {Container::Owned, Old::Real, Entry::Undefined},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE("case " + std::to_string(k));
        World routine(c.container, c.old, c.entry);
        uint8_t at[16];
        // A byte copy adds no reference, so at and routine.entry stand for the same one, and it
        // may be given up only once.
        std::memcpy(at, &routine.entry, 16);
        const bool routineTook = VM_AccessorStoreSlow(&routine.x, 1, at, &routine.x);
        if (!routineTook && RValue_NeedsFree(routine.entry)) RValue_Free(&routine.entry);

        World loop(c.container, c.old, c.entry);
        // The buffer is filled again because this World has its own strings and arrays; the
        // earlier bytes refer to the other World's.
        std::memcpy(at, &loop.entry, 16);
        const bool loopTook = VM_AccessorStore(&loop.x, 1, at, &loop.x);
        if (!loopTook && RValue_NeedsFree(loop.entry)) RValue_Free(&loop.entry);
        EXPECT_EQ(loopTook, routineTook);
        EXPECT_EQ(loop.Summary(), routine.Summary());
    }
}

}  // namespace
