// The pending-change lists hold an instance at most once each, whatever the
// order of additions, removals, clears and destruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "world/instance/change_lists.h"
#include "world/instance/instance.h"

namespace {

// What the list holds, in order (readers pass over the empty entries that
// removals leave).
std::vector<CInstance*> Items(const InstanceChangeList& list) {
    std::vector<CInstance*> items;
    for (int32_t i = 0; i < list.count; ++i)
        if (list.items[i] != nullptr) items.push_back(list.items[i]);
    return items;
}

}  // namespace

TEST(ChangeListsTest, EachListHoldsAnInstanceOnce) {
    InstanceChangeList* const lists[] = {&g_ObjectChangeList, &g_DepthChangeList, &g_ActivationChangeList};
    for (InstanceChangeList* list : lists) {
        SCOPED_TRACE(list - lists[0]);
        InstanceChangeList* other = list == lists[0] ? lists[1] : lists[0];
        auto a = std::make_unique<CInstance>(1, -1, false, 0.0f, 0.0f);
        auto b = std::make_unique<CInstance>(2, -1, false, 0.0f, 0.0f);
        ChangeList_Add(list, a.get());
        ChangeList_Add(list, b.get());
        ChangeList_Add(list, a.get());
        ChangeList_Add(other, a.get());
        EXPECT_EQ(Items(*list), (std::vector<CInstance*>{a.get(), b.get()}));
        // Taken out of one list, it stays in the other and can come back.
        ChangeList_Remove(list, a.get());
        ChangeList_Remove(list, a.get());
        EXPECT_EQ(Items(*list), std::vector<CInstance*>{b.get()});
        EXPECT_EQ(Items(*other), std::vector<CInstance*>{a.get()});
        ChangeList_Add(list, a.get());
        EXPECT_EQ(Items(*list), (std::vector<CInstance*>{b.get(), a.get()}));
        // After a clear both can be added again, once.
        ChangeList_Clear(list);
        ChangeList_Add(list, b.get());
        ChangeList_Add(list, a.get());
        ChangeList_Add(list, b.get());
        EXPECT_EQ(Items(*list), (std::vector<CInstance*>{b.get(), a.get()}));
        // A destroyed instance leaves every list.
        a.reset();
        EXPECT_EQ(Items(*list), std::vector<CInstance*>{b.get()});
        EXPECT_EQ(other->count, 0);
        ChangeList_Clear(list);
    }
}

// Many instances with a change pending, destroyed in an order of their own:
// each leaves the list at once and the others keep their order; the list is
// empty when all have gone.
TEST(ChangeListsTest, DestroyedInstancesLeaveInAnyOrder) {
    std::vector<std::unique_ptr<CInstance>> made;
    std::vector<CInstance*> model;
    for (int k = 0; k < 200; ++k) {
        made.push_back(std::make_unique<CInstance>(k + 1, -1, false, 0.0f, 0.0f));
        ChangeList_Add(&g_DepthChangeList, made.back().get());
        model.push_back(made.back().get());
    }
    uint32_t seed = 11;
    while (!made.empty()) {
        seed = seed * 1664525u + 1013904223u;
        const size_t k = (seed >> 8) % made.size();
        model.erase(std::find(model.begin(), model.end(), made[k].get()));
        made.erase(made.begin() + std::ptrdiff_t(k));
        ASSERT_EQ(Items(g_DepthChangeList), model);
    }
    EXPECT_EQ(g_DepthChangeList.count, 0);
}
