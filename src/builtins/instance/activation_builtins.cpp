// Deactivating and activating instances: all, by target, and by a region of
// the room. A change sets the instance's flag at once and records it in the
// activation-change list; the flush after the event phase moves it between
// the room's lists, so these walks look at both lists and at the flags.
#include <cmath>
#include <vector>

#include "builtins/instance/instance_builtins.h"
#include "vm/builtin_vars/builtin_var_links.h"
#include "world/instance/change_lists.h"
#include "world/instance/instance.h"
#include "world/instance/instance_iterator.h"
#include "world/instance/room_instance_lists.h"
#include "world/object/object.h"
#include "sprite/sprite.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

struct Region {
    float left, top, right, bottom;
    bool inside;
};

void SetActive(CInstance* instance, bool active) {
    // (set aside first: the entry of an instance no walk gives moves nothing)
    instance->SetDeactivated(!active);
    ChangeList_Add(&g_ActivationChangeList, instance);
}

// Both room lists, in order: the active list, then the deactivated list.
template <typename Visit>
void WalkRoom(Visit visit) {
    if (g_pCurrentRoomLists == nullptr) return;
    for (CInstance* i = g_pCurrentRoomLists->activeFirst; i != nullptr;) {
        CInstance* next = i->m_pNext;
        visit(i);
        i = next;
    }
    for (CInstance* i = g_pCurrentRoomLists->deactivatedFirst; i != nullptr;) {
        CInstance* next = i->m_pNext;
        visit(i);
        i = next;
    }
}

std::vector<CInstance*> CollectActiveInstances() {
    std::vector<CInstance*> out;
    WalkRoom([&](CInstance* i) {
        if (!i->i_marked && !i->i_deactivated) out.push_back(i);
    });
    return out;
}

std::vector<CInstance*> CollectDeactivatedInstances() {
    std::vector<CInstance*> out;
    WalkRoom([&](CInstance* i) {
        if (i->i_deactivated && !i->i_marked) out.push_back(i);
    });
    return out;
}

// Written as "not overlapping" so that a region edge that is not a number
// overlaps nothing, as the position test below and the collision queries
// answer.
bool OutsideByBox(CInstance* i, const Region& r) {
    if (i->i_bboxdirty && g_BuiltinVariableLinks.computeBBox != nullptr) g_BuiltinVariableLinks.computeBBox(i);
    const InstanceBBox& b = i->i_bbox;
    return !(r.bottom >= static_cast<float>(b.top) && static_cast<float>(b.bottom) >= r.top &&
             r.right >= static_cast<float>(b.left) && static_cast<float>(b.right) >= r.left);
}

bool OutsideByPosition(const CInstance* i, const Region& r) {
    return !(i->i_x >= r.left && i->i_x <= r.right && i->i_y >= r.top && i->i_y <= r.bottom);
}

// An instance changes when its outside result differs from the inside flag.
bool Changes(bool outside, const Region& r) { return outside != r.inside; }

// The far edge of a region: an infinite extent reaches its own infinity even
// from the opposite one (-inf + inf would be no number, a region of nothing).
float FarEdge(float edge, float extent) { return std::isinf(extent) ? extent : edge + extent; }

// Reads inside (argument 4) first, then the rectangle.
Region ReadRegion(RValue* args) {
    Region r;
    r.inside = ZRGetBool(args, 4);
    r.left = ZRGetFloat(args, 0);
    r.top = ZRGetFloat(args, 1);
    r.right = FarEdge(r.left, ZRGetFloat(args, 2));
    r.bottom = FarEdge(r.top, ZRGetFloat(args, 3));
    return r;
}

void KeepSelfActive(CInstance* caller, bool notme) {
    CInstance* self = Instance_OrNull(caller);
    if (self != nullptr && notme && !self->i_marked && self->i_deactivated) SetActive(self, true);
}

bool IsOfObject(CInstance* i, int32_t object) {
    if (i->i_objindex == object) return true;
    return i->m_pObject != nullptr && Object_Exists(object) && i->m_pObject->HasAncestor(object);
}

// The first row of an array argument; empty for any other value.
RValueArrayRow FirstRow(RValue* v) {
    if ((v->kind & KIND_MASK) != KIND_ARRAY || v->pArray == nullptr || v->pArray->rowCount <= 0 ||
        v->pArray->rows == nullptr)
        return {};
    return v->pArray->rows[0];
}

bool ListNames(const RValueArrayRow& row, CInstance* i) {
    for (int32_t k = 0; k < row.length; ++k) {
        RValue* e = &row.values[k];
        const uint32_t kind = e->kind & KIND_MASK;
        if (kind != KIND_REAL && kind != KIND_INT32 && kind != KIND_INT64 && kind != KIND_BOOL) continue;
        const double d = RValue_ToReal(e);
        if (d == i->i_objindex || d == i->i_id) return true;
        const int32_t index = RValue_ToInt32(e);
        if (index == d && i->m_pObject != nullptr && Object_Exists(index) && i->m_pObject->HasAncestor(index))
            return true;
    }
    return false;
}

}  // namespace

void F_InstanceDeactivateAll(RValue&, CInstance* caller, CInstance*, int, RValue* args) {
    for (CInstance* i : CollectActiveInstances())
        if (!i->i_marked && !i->i_deactivated) SetActive(i, false);
    CInstance* self = Instance_OrNull(caller);
    if (self == nullptr) return;
    if (ZRGetBool(args, 0) && !self->i_marked) SetActive(self, true);
}

void F_InstanceDeactivateObject(RValue&, CInstance* self, CInstance* other, int, RValue* args) {
    CInstanceIterator it;
    it.Init(ZRGetInt32(args, 0), self, other, false);
    std::vector<CInstance*> changed;
    for (CInstance* i; (i = it.Current()) != nullptr; it.Next()) {
        if (i->i_marked || i->i_deactivated) continue;
        i->SetDeactivated(true);
        changed.push_back(i);
    }
    for (CInstance* i : changed) ChangeList_Add(&g_ActivationChangeList, i);
}

void F_InstanceDeactivateRegion(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const Region r = ReadRegion(args);
    const bool notme = ZRGetBool(args, 5);
    WalkRoom([&](CInstance* i) {
        if (i->i_marked || i->i_deactivated) return;
        if (Changes(OutsideByBox(i, r), r)) SetActive(i, false);
    });
    KeepSelfActive(self, notme);
}

void F_InstanceDeactivateRegionSpecial(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const Region r = ReadRegion(args);
    const RValueArrayRow keep = FirstRow(&args[6]);
    const RValueArrayRow always = FirstRow(&args[7]);
    WalkRoom([&](CInstance* i) {
        if (i->i_marked || i->i_deactivated) return;
        if (ListNames(always, i)) {
            SetActive(i, false);
            return;
        }
        if (ListNames(keep, i)) return;
        if (Changes(OutsideByBox(i, r), r)) SetActive(i, false);
    });
    KeepSelfActive(self, ZRGetBool(args, 5));
}

void F_InstanceActivateAll(RValue&, CInstance*, CInstance*, int, RValue*) {
    for (CInstance* i : CollectDeactivatedInstances())
        if (i->i_deactivated && !i->i_marked) SetActive(i, true);
}

void F_InstanceActivateObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    const int32_t target = ZRGetInt32(args, 0);
    if (target == TARGET_ALL) {
        F_InstanceActivateAll(result, self, other, argc, args);
    } else if (target == TARGET_OTHER || target == TARGET_SELF) {
        CInstance* i = target == TARGET_SELF ? self : other;
        if (i != nullptr && !i->i_marked) SetActive(i, true);
    } else if (target >= INSTANCE_ID_BASE) {
        CInstance* i = Instance_Find(target);
        if (i != nullptr && !i->i_marked && i->i_deactivated) SetActive(i, true);
    } else {
        for (CInstance* i : CollectDeactivatedInstances())
            if (i->i_deactivated && !i->i_marked && IsOfObject(i, target)) SetActive(i, true);
    }
}

void F_InstanceActivateRegion(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const Region r = ReadRegion(args);
    WalkRoom([&](CInstance* i) {
        if (!i->i_deactivated || i->i_marked) return;
        const bool shaped = Sprite_Exists(i->i_spriteindex) || Sprite_Exists(i->i_maskindex);
        const bool outside = shaped ? OutsideByBox(i, r) : OutsideByPosition(i, r);
        if (Changes(outside, r) && i->i_deactivated && !i->i_marked) SetActive(i, true);
    });
}
