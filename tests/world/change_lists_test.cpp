// The pending-change lists hold an instance at most once each, whatever the
// order of additions, removals, clears and destruction.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "world/instance/change_lists.h"
#include "world/instance/instance.h"

namespace {

std::vector<CInstance*> Items(const InstanceChangeList& list) {
    return std::vector<CInstance*>(list.items, list.items + list.count);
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
