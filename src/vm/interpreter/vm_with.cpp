// With-blocks: the instances a target selects, visited one at a time with
// self set to each; bytecode keeps the iteration state on the VM stack,
// compiled code in an iterator record.
#include "vm/interpreter/vm_with.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "vm/variable_access.h"
#include "vm/interpreter/vm_handlers.h"
#include "vm/interpreter/vm_stack_ops.h"
#include "vm/interpreter/vm_variables.h"
#include "foundation/memory_manager.h"

namespace {

const VariableInstanceLinks& Links() { return g_VariableInstanceLinks; }

bool Eligible(CInstance* i) {
    if (i == nullptr) return false;
    if (Links().isMarked != nullptr && Links().isMarked(i)) return false;
    if (Links().isDeactivated != nullptr && Links().isDeactivated(i)) return false;
    return true;
}

// The selected set, collected in a buffer reused by every selection.
struct Selection {
    CInstance** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    // Instances to move after the rest (the step's pending lists), in the
    // order named: each ends in the place of its last naming. Gathered first
    // and moved at once by MoveLast: those lists may name most of the
    // selection (all deactivated, a region activated again), and a search
    // of the set for each would cost the square of its size.
    std::vector<CInstance*> moved;

    void Clear() {
        count = 0;
        moved.clear();
    }
    void Append(CInstance* i) {
        if (count == capacity) {
            capacity = capacity == 0 ? 64 : capacity * 2;
            items = static_cast<CInstance**>(MM_REALLOC(items, sizeof(CInstance*) * static_cast<uint64_t>(capacity)));
        }
        items[count++] = i;
    }
    void MoveLast() {
        if (moved.empty()) return;
        // (instance, naming) sorted: an instance's last naming is the last
        // of its run
        std::vector<std::pair<CInstance*, int32_t>> named;
        named.reserve(moved.size());
        for (size_t k = 0; k < moved.size(); ++k) named.emplace_back(moved[k], static_cast<int32_t>(k));
        std::sort(named.begin(), named.end());
        std::vector<char> last(moved.size(), 0);
        for (size_t k = 0; k < named.size(); ++k)
            if (k + 1 == named.size() || named[k + 1].first != named[k].first) last[size_t(named[k].second)] = 1;
        const auto isMoved = [&named](CInstance* i) {
            const auto at = std::lower_bound(named.begin(), named.end(), std::make_pair(i, INT32_MIN));
            return at != named.end() && at->first == i;
        };
        int32_t kept = 0;
        for (int32_t k = 0; k < count; ++k)
            if (!isMoved(items[k])) items[kept++] = items[k];
        count = kept;
        for (size_t k = 0; k < moved.size(); ++k)
            if (last[k] != 0) Append(moved[k]);
        moved.clear();
    }
};
Selection s_selection;

bool CollectEligible(CInstance* i, void* data) {
    if (Eligible(i)) static_cast<Selection*>(data)->Append(i);
    return true;
}

struct PendingFilter {
    Selection* set;
    int32_t object;
};
bool CollectPending(CInstance* i, void* data) {
    auto* f = static_cast<PendingFilter*>(data);
    if (Eligible(i) && Links().objectIndexOf != nullptr && Links().objectIndexOf(i) == f->object) f->set->moved.push_back(i);
    return true;
}

bool ObjectExists(int32_t object) { return Links().objectName != nullptr && Links().objectName(object) != nullptr; }

// The instances of the room, or of an object (with its descendants, then the
// instances of exactly that object in the step's pending lists).
void SelectRoom() {
    s_selection.Clear();
    if (Links().forEachRoomInstance != nullptr) Links().forEachRoomInstance(CollectEligible, &s_selection);
}
void SelectObject(int32_t object) {
    s_selection.Clear();
    if (Links().forEachObjectInstance != nullptr) Links().forEachObjectInstance(object, CollectEligible, &s_selection);
    PendingFilter filter{&s_selection, object};
    if (Links().forEachObjectChanged != nullptr) Links().forEachObjectChanged(CollectPending, &filter);
    if (Links().forEachActivationChanged != nullptr) Links().forEachActivationChanged(CollectPending, &filter);
    s_selection.MoveLast();
}

CInstance* FindEligible(int32_t id) {
    CInstance* i = Links().findInstance != nullptr ? Links().findInstance(id) : nullptr;
    return Eligible(i) ? i : nullptr;
}

// An array of n entries: a null entry, then the first n - 1 selected.
CInstance** VisitArray(int32_t n) {
    auto** array = static_cast<CInstance**>(MM_ALLOC(sizeof(CInstance*) * static_cast<uint64_t>(n)));
    array[0] = nullptr;
    for (int32_t k = 1; k < n; ++k) array[k] = s_selection.items[k - 1];
    return array;
}

// Stack layout, from the stack pointer up.
constexpr int kWord = 8;

uint8_t* PushSingle(uint8_t* p, CInstance* self, CInstance* other) {
    p = VMS_Push(p, self);
    p = VMS_Push(p, other);
    return VMS_Push(p, static_cast<void*>(nullptr));
}

}  // namespace

VM_HANDLER(DoPushEnv) {
    (void)operand;
    CInstance* const self = ctx->self;
    CInstance* const other = ctx->other;
    const int64_t popEnv = int64_t(ctx->currentOffset) + VMWord_BranchBytes(word);

    if ((word & 0x800000) != 0) {
        // Object form: the value on top is the object to visit once.
        const RValue v = VMS_Read<RValue>(sp);
        if (RValue_Kind(v) != KIND_OBJECT || v.pObj == nullptr) {
            VM_Error(ctx, "FOo");
            VMS_ReleaseValueAt(sp);
            return sp + 16;
        }
        uint8_t* p = PushSingle(sp + 16, self, other);
        ctx->other = self;
        ctx->self = AsInstance(v.pObj);
        return p;
    }

    const int32_t target = VMS_Read<int32_t>(sp);
    uint8_t* p = sp + 4;
    if (target == TARGET_GLOBAL) {
        VM_Error(ctx, "Cannot use global in with statement");
        return p;
    }
    if (target == VM_TARGET_LOCAL) {
        VM_Error(ctx, "Cannot use local in with statement");
        return p;
    }
    if (target == TARGET_SELF || target == VM_TARGET_GLOBAL_OR_SELF) {
        ctx->other = self;
        return PushSingle(p, self, other);
    }
    if (target == TARGET_OTHER) {
        ctx->other = self;
        ctx->self = other;
        return PushSingle(p, self, other);
    }

    bool selected = false;
    if (target == TARGET_ALL) {
        SelectRoom();
        selected = true;
    } else if (target >= 0 && target < TARGET_INSTANCE_BASE) {
        if (ObjectExists(target)) {
            SelectObject(target);
            selected = true;
        }
    } else if (target >= TARGET_INSTANCE_BASE) {
        s_selection.Clear();
        if (CInstance* i = FindEligible(target)) s_selection.Append(i);
        selected = true;
    }
    const int32_t n = selected ? s_selection.count : 0;
    if (n == 0) {
        p = PushSingle(p, self, other);
        VM_JumpTo(ctx, popEnv);
        return p;
    }
    ctx->other = self;
    if (n == 1) {
        ctx->self = s_selection.items[0];
        return PushSingle(p, self, other);
    }
    if (n == 2) {
        p = VMS_Push(p, self);
        p = VMS_Push(p, other);
        p = VMS_Push(p, static_cast<void*>(nullptr));
        p = VMS_Push(p, s_selection.items[1]);
        ctx->self = s_selection.items[0];
        return p;
    }
    CInstance** array = VisitArray(n);
    ctx->self = s_selection.items[n - 1];
    p = VMS_Push(p, self);
    p = VMS_Push(p, other);
    p = VMS_Push(p, array);
    p = VMS_Push(p, array + (n - 1) + 1);
    return VMS_Push(p, reinterpret_cast<void*>(intptr_t(-1)));
}

VM_HANDLER(DoPopEnv) {
    (void)operand;
    const intptr_t head = VMS_Read<intptr_t>(sp);
    const int64_t body = int64_t(ctx->currentOffset) + VMWord_BranchBytes(word);

    // Restores self and other from the words at p and leaves past them.
    auto finish = [ctx](uint8_t* p) {
        ctx->other = VMS_Read<CInstance*>(p);
        ctx->self = VMS_Read<CInstance*>(p + kWord);
        return p + 2 * kWord;
    };

    if (head == -1) {
        auto** cursor = VMS_Read<CInstance**>(sp + kWord);
        auto** array = VMS_Read<CInstance**>(sp + 2 * kWord);
        if (((word >> 16) & 0xFF) != 0xF0) {
            --cursor;
            if (*cursor != nullptr) {
                ctx->self = *cursor;
                VMS_Write(sp + kWord, cursor);
                VM_JumpTo(ctx, body);
                return sp;
            }
        }
        MM_FREE(array);
        return finish(sp + 3 * kWord);
    }
    if (head == 0 || ((word >> 16) & 0xFF) == 0xF0) {
        // Single form, or leaving a pair early.
        return finish(sp + (head == 0 ? kWord : 2 * kWord));
    }
    // Pair form: the waiting instance, then the single form.
    ctx->self = reinterpret_cast<CInstance*>(head);
    VM_JumpTo(ctx, body);
    return sp + kWord;
}

// ------------------------------------------------------------- compiled code

int32_t WithIterator_Begin(WithIterator* it, CInstance** self, CInstance** other, int32_t target) {
    it->savedSelf = *self;
    it->savedOther = *other;
    it->array = nullptr;
    it->cursor = nullptr;
    if (target < VM_TARGET_LOCAL) return 0;
    if (target == TARGET_NOONE || target == TARGET_GLOBAL || target == VM_TARGET_LOCAL) return -1;

    auto single = [&](CInstance* visit) {
        it->array = static_cast<CInstance**>(MM_ALLOC(sizeof(CInstance*)));
        it->array[0] = nullptr;
        it->cursor = it->array + 1;
        *other = it->savedSelf;
        *self = visit;
        return 1;
    };
    if (target == TARGET_SELF || target == VM_TARGET_GLOBAL_OR_SELF) return single(it->savedSelf);
    if (target == TARGET_OTHER) return single(it->savedOther);
    if (target >= TARGET_INSTANCE_BASE) {
        CInstance* i = FindEligible(target);
        return i != nullptr ? single(i) : 0;
    }
    if (target == TARGET_ALL) {
        SelectRoom();
    } else if (ObjectExists(target)) {
        SelectObject(target);
    } else {
        return 0;
    }
    const int32_t n = s_selection.count;
    if (n == 0) return 0;
    it->array = VisitArray(n);
    it->cursor = it->array + n;
    *other = it->savedSelf;
    *self = s_selection.items[n - 1];
    return n;
}

bool WithIterator_Next(WithIterator* it, CInstance** self) {
    if (it->array == nullptr) return false;
    // The cursor stands after the entry to visit next; the null entry ends it.
    --it->cursor;
    if (it->cursor < it->array || *it->cursor == nullptr) {
        it->cursor = it->array;
        return false;
    }
    *self = *it->cursor;
    return true;
}

void WithIterator_End(WithIterator* it, CInstance** self, CInstance** other) {
    MM_FREE(it->array);
    it->array = nullptr;
    it->cursor = nullptr;
    *self = it->savedSelf;
    *other = it->savedOther;
}
