// Skeleton instances in the collision code: their box comes from the pose's
// bounding-box attachments, point and shape tests and instance overlaps go
// through the attachments, and the collision tree keeps their posed box.
#include <gtest/gtest.h>

#include "room/collision/collision_queries.h"
#include "room/collision/collision_shapes.h"
#include "room/collision/collision_tree.h"
#include "room/collision/placement.h"
#include "room/collision_test_support.h"
#include "runner/options.h"
#include "skeleton/skeleton_install.h"
#include "skeleton_engine_support.h"
#include "sprite/skeleton_sprite_links.h"
#include "vm/builtin_vars/builtin_var_links.h"
#include "world/instance/current_draw_instance.h"
#include "world/instance/instance_iterator.h"

using namespace skeleton_test;

namespace {

class SkeletonCollision : public collision_test::CollisionTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        CollisionTest::SetUp();
        hero = writer.addObject(Obj("obj_hero"));
        other = writer.addObject(Obj("obj_box"));
        Start(GetParam());
        Skeleton_LinkSprites(g_SkeletonSpriteLinks);
        Skeleton_LinkInstances(g_InstanceLinks);
        Skeleton_LinkCollisions(g_SkeletonCollisionLinks);
        sprite = AddSkeletonSprite(SkeletonFromTexts(HeroJson(), HeroAtlas()));
        box = collision_test::AddSprite(collision_test::Square(8));
    }
    void TearDown() override {
        CollisionTest::TearDown();
        g_SkeletonSpriteLinks = {};
        g_SkeletonCollisionLinks = {};
        CurrentDrawInstance = nullptr;
    }
    int hero = -1, other = -1, sprite = -1, box = -1;
};

TEST_P(SkeletonCollision, TheHitBoxAnswersPointsShapesAndOtherInstances) {
    // Posed at (100, 50) the hit box covers x 92..108 and y 26..58.
    CInstance* h = Make(hero, 100, 50, sprite);
    EXPECT_TRUE(h->ContainsPoint(true, 100, 40));
    EXPECT_FALSE(h->ContainsPoint(true, 120, 40));
    EXPECT_TRUE(h->i_precise);
    EXPECT_EQ(h->i_bbox.left, 92);
    EXPECT_EQ(h->i_bbox.bottom, 58);
    EXPECT_TRUE(h->IntersectsLine(true, 80, 40, 120, 40));
    EXPECT_TRUE(h->IntersectsRectangle(true, 90, 30, 110, 40));

    CInstance* near = Make(other, 110, 40, box);  // box 106..113
    CInstance* far = Make(other, 140, 40, box);
    EXPECT_TRUE(Collision_Instance(h, near, true));
    EXPECT_TRUE(Collision_Instance(near, h, true));
    EXPECT_FALSE(Collision_Instance(h, far, true));

    // Queries find it through the tree (or the lists) by its posed box.
    EXPECT_EQ(CollisionRectangle(nullptr, hero, false, false, nullptr, 95, 30, 96, 31), h);
    EXPECT_EQ(CollisionPoint(nullptr, TARGET_ALL, true, false, nullptr, 100, 40), h);
    EXPECT_TRUE(PlaceMeeting(far, hero, 110, 40));
    EXPECT_FALSE(PlaceMeeting(far, hero, 140, 40));
    h->SetPosition(300, 50);
    EXPECT_EQ(CollisionRectangle(nullptr, hero, false, false, nullptr, 95, 30, 96, 31), nullptr);
    EXPECT_EQ(CollisionRectangle(nullptr, hero, false, false, nullptr, 295, 30, 296, 31), h);
}

TEST_P(SkeletonCollision, TheBoxVariablesReadThePosedHitBox) {
    // bbox_left and the rest (and views) read the box through this link:
    // the hit box, not the skeleton sprite's one-pixel box, before any
    // collision query and after a move.
    BuiltinVariableLinks links{};
    Collision_LinkBuiltinVariables(links);
    ASSERT_NE(links.computeBBox, nullptr);
    CInstance* h = Make(hero, 100, 50, sprite);
    h->i_bboxdirty = true;
    links.computeBBox(h);
    EXPECT_EQ(h->i_bbox.left, 92);
    EXPECT_EQ(h->i_bbox.top, 26);
    EXPECT_EQ(h->i_bbox.right, 108);
    EXPECT_EQ(h->i_bbox.bottom, 58);
    EXPECT_FALSE(h->i_bboxdirty);
    h->SetPosition(300, 50);
    ASSERT_TRUE(h->i_bboxdirty);
    links.computeBBox(h);
    EXPECT_EQ(h->i_bbox.left, 292);
    EXPECT_EQ(h->i_bbox.right, 308);
    // The tree knows it where it now is.
    EXPECT_EQ(CollisionRectangle(nullptr, hero, false, false, nullptr, 295, 30, 296, 31), h);
    // An instance of a plain sprite keeps its sprite box (8 wide, centred).
    CInstance* b = Make(other, 10, 10, box);
    b->i_bboxdirty = true;
    links.computeBBox(b);
    EXPECT_EQ(b->i_bbox.left, 6);
    EXPECT_EQ(b->i_bbox.right, 13);
}

INSTANTIATE_TEST_SUITE_P(TreeAndLists, SkeletonCollision, ::testing::Bool());

}  // namespace
