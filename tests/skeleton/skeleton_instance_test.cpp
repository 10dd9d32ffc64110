// Skeleton instances on real instances of objects: frames from the image
// index, placement, skins and attachments, bone maps, bounds, animation
// events as object events, and collisions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "runner/object_test_support.h"
#include "skeleton/animation/animation_state.h"
#include "skeleton/attachments/attachment.h"
#include "skeleton/bounds/skeleton_bounds.h"
#include "skeleton/data/skeleton_data.h"
#include "skeleton/data/slot.h"
#include "skeleton/instance/skeleton_instance.h"
#include "skeleton/pose/bone.h"
#include "skeleton/pose/skeleton.h"
#include "skeleton_engine_support.h"
#include "value/ds/builtins/ds_builtin_routines.h"
#include "value/ds/ds_entry.h"
#include "value/ds/ds_map.h"
#include "value/ds/ds_pool.h"
#include "world/instance/current_draw_instance.h"
#include "sprite/skeleton_sprite_links.h"
#include "world/instance/instance_links.h"

using namespace object_test;
using namespace skeleton_test;

namespace {

class SkeletonInstances : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        hero = writer.addObject(Obj("obj_hero", -1, {{EVENT_OTHER, 58, 1}, {EVENT_OTHER, 59, 2}}));
        ASSERT_TRUE(LoadGame());
        Sprite_LinkInstances(g_InstanceLinks);
        Skeleton_LinkInstances(g_InstanceLinks);
        Skeleton_LinkSprites(g_SkeletonSpriteLinks);
        sprite = AddSkeletonSprite(SkeletonFromTexts(HeroJson(), HeroAtlas()));
        ASSERT_NE(Sprite_Data(sprite)->m_pSkeleton->m_skeletonData, nullptr);
    }
    void TearDown() override {
        DestroyAll();
        Sprite_FreeAll();
        g_SkeletonSpriteLinks = {};
        CurrentDrawInstance = nullptr;
        ObjectTest::TearDown();
    }
    CInstance* Hero(float x = 0, float y = 0) {
        CInstance* i = Create(hero, x, y);
        i->SetSpriteIndex(sprite);
        return i;
    }
    static const Bone* BoneOf(CSkeletonInstance* s, const char* name) { return Skeleton_FindBone(s->m_skeleton, name); }

    int hero = -1;
    int sprite = -1;
};

TEST_F(SkeletonInstances, TheImageIndexStepsTheAnimationByWholeFrames) {
    CInstance* inst = Hero();
    CSkeletonInstance* s = inst->GetSkeleton();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(inst->GetImageNumber(), 60);  // 2 s at 30 frames a second
    EXPECT_EQ(s->GetAnimationFrames("wave"), 30);
    for (int i = 1; i < 60; ++i) s->Update(i, nullptr, 0, 0, 1, 1, 0);
    EXPECT_NEAR(s->GetFrame(0), 59.0f, 1e-3f);
    EXPECT_NEAR(BoneOf(s, "body")->x, 59.0f / 60.0f * 20.0f, 1e-3f);
    // From the last frame to the first is one frame forward, not 59 back.
    s->Update(0, nullptr, 0, 0, 1, 1, 0);
    EXPECT_NEAR(AnimationState_GetCurrent(s->m_state, 0)->time, 2.0f, 1e-4f);
    EXPECT_NEAR(std::fmod(s->GetFrame(0) + 0.5f, 60.0f), 0.5f, 1e-3f);
    // Back by five frames runs the clock back five sixtieths of the duration.
    s->Update(10, nullptr, 0, 0, 1, 1, 0);
    const float at10 = AnimationState_GetCurrent(s->m_state, 0)->time;
    s->Update(5, nullptr, 0, 0, 1, 1, 0);
    EXPECT_NEAR(AnimationState_GetCurrent(s->m_state, 0)->time, at10 - 5.0f / 60.0f * 2.0f, 1e-4f);
}

TEST_F(SkeletonInstances, AnUnchangedPoseIsNotAppliedAgain) {
    CSkeletonInstance* s = Hero()->GetSkeleton();
    s->Update(3, nullptr, 10, 20, 1, 1, 0);
    Bone* body = Skeleton_FindBone(s->m_skeleton, "body");
    body->x = 99.0f;
    s->Update(3, nullptr, 10, 20, 1, 1, 0);
    EXPECT_EQ(body->x, 99.0f);
    s->m_dirty = true;
    s->Update(3, nullptr, 10, 20, 1, 1, 0);
    EXPECT_NE(body->x, 99.0f);
}

TEST_F(SkeletonInstances, PlacementReplacesTheRootsRotationAndScale) {
    CSkeletonInstance* s = Hero()->GetSkeleton();
    s->Update(0, nullptr, 5, 6, -2, 3, 30);
    const Bone* root = s->m_skeleton->root;
    EXPECT_EQ(root->scaleX, 2.0f);  // mirrored by the flip, not by the scale
    EXPECT_EQ(root->scaleY, 3.0f);
    EXPECT_EQ(root->rotation, 30.0f);
    EXPECT_EQ(s->m_skeleton->flipX, 1);
    EXPECT_EQ(s->m_skeleton->flipY, 0);
    EXPECT_EQ(s->m_skeleton->x, 5.0f);
    // The tail bone sits to the right; mirrored it lands on the left.
    EXPECT_LT(BoneOf(s, "tail")->worldX, 0.0f);
}

TEST_F(SkeletonInstances, BoundsAreInRoomSpaceFromTheFirstPose) {
    Bone_SetYDown(0);  // as before any skeleton was ever drawn
    CInstance* inst = Hero(100, 50);
    CSkeletonInstance* s = inst->GetSkeleton();
    int32_t rect[4] = {-1, -1, -1, -1};
    // Never posed before: the box question poses it (a collision query may
    // come before the first drawing).
    ASSERT_TRUE(s->ComputeBoundingBox(rect, 0, 100, 50, 1, 1, 0));
    // The hit box spans y -8..24 upwards: in the room it runs from 26 to 58.
    EXPECT_EQ(rect[0], 92);
    EXPECT_EQ(rect[1], 26);
    EXPECT_EQ(rect[2], 108);
    EXPECT_EQ(rect[3], 58);
    float minX, minY, maxX, maxY;
    ASSERT_TRUE(s->GetMinMax(&minX, &minY, &maxX, &maxY));
    EXPECT_NEAR(minY, 26.0f, 1e-3f);
    EXPECT_EQ(s->GetNumBounds(), 1);
    const char* name = nullptr;
    int32_t count = 0;
    float points[8];
    ASSERT_TRUE(s->GetBounds(0, &name, &count, points, 8));
    EXPECT_STREQ(name, "box");
    EXPECT_EQ(count, 4);
    EXPECT_NEAR(points[1], 58.0f, 1e-3f);
    EXPECT_FALSE(s->GetBounds(1, &name, &count, nullptr, 0));
    EXPECT_FALSE(s->GetBounds(-1, &name, &count, nullptr, 0));
}

TEST_F(SkeletonInstances, SkinsAndAttachments) {
    CSkeletonInstance* s = Hero()->GetSkeleton();
    EXPECT_STREQ(s->GetSkin(), "default");
    EXPECT_STREQ(s->GetAttachment("head"), "head");
    s->SetAttachment("head", nullptr, false);
    EXPECT_STREQ(s->GetAttachment("head"), "");
    // An unknown skin keeps the skin but still resets every slot.
    s->SetSkin("purple");
    EXPECT_STREQ(s->GetSkin(), "default");
    EXPECT_STREQ(s->GetAttachment("head"), "head");
    s->SetSkin("red");
    EXPECT_STREQ(s->GetSkin(), "red");
    const Slot* head = Skeleton_FindSlot(s->m_skeleton, "head");
    EXPECT_EQ(head->attachment, Skin_GetAttachment(SkeletonData_FindSkin(s->m_skeletonData, "red"), 1, "head"));
    // Another skin's attachment is found when the current one lacks it.
    s->SetAttachment("body", "body", false);
    EXPECT_STREQ(s->GetAttachment("body"), "body");
    EXPECT_STREQ(s->FindAttachmentName("head", "head"), "head");
    EXPECT_EQ(s->FindAttachmentName("head", "nothing"), nullptr);
    EXPECT_EQ(s->FindAttachmentName("nowhere", "head"), nullptr);
    s->SetAttachment("nowhere", "head", false);  // no such slot: nothing
}

TEST_F(SkeletonInstances, AnAttachmentMadeAgainReplacesTheFirst) {
    CSkeletonInstance* s = Hero()->GetSkeleton();
    s->CreateAttachment("hat", "page", 0, 4, 4, 0, 0, 1, 1, 0, 0, 1, 1, 0);
    s->SetAttachment("head", "hat", false);
    // Made again with other values while a slot shows it, and many times over.
    for (int i = 0; i < 50; ++i) s->CreateAttachment("hat", "page", 0, 8, 6, 0, 0, 1, 1, 0, 0, 2, 3, 45);
    s->CreateAttachment("cap", "page", 0, 2, 2, 0, 0, 1, 1, 0, 0, 1, 1, 0);
    EXPECT_EQ(s->m_attachCount, 2);
    const Slot* head = Skeleton_FindSlot(s->m_skeleton, "head");
    ASSERT_EQ(head->attachment, s->m_attachments[0]);  // the slot shows the new one
    const auto* hat = static_cast<const RegionAttachment*>(head->attachment);
    EXPECT_EQ(hat->width, 8.0f);
    EXPECT_EQ(hat->scaleY, 3.0f);
    EXPECT_EQ(hat->rotation, 45.0f);
    s->SetAttachment("body", "hat", false);
    EXPECT_EQ(Skeleton_FindSlot(s->m_skeleton, "body")->attachment, hat);
}

TEST_F(SkeletonInstances, AnimationsPerTrack) {
    CSkeletonInstance* s = Hero()->GetSkeleton();
    EXPECT_STREQ(s->GetAnimation(0), "walk");
    s->SetAnimationExt("wave", 2);
    EXPECT_STREQ(s->GetAnimation(2), "wave");
    EXPECT_EQ(s->m_currentAnimation, SkeletonData_FindAnimation(s->m_skeletonData, "walk"));
    s->SetAnimation("nothing");
    EXPECT_STREQ(s->GetAnimation(0), "walk");
    s->SetAnimationExt("wave", -1);
    s->SetAnimationExt("wave", 1 << 30);
    EXPECT_LT(s->m_state->tracksCount, 4);
    EXPECT_STREQ(s->GetAnimation(-1), "");
    EXPECT_STREQ(s->GetAnimation(7), "");
    EXPECT_EQ(s->GetFrameCount(7), 0);
    s->ClearTrack(2);
    EXPECT_STREQ(s->GetAnimation(2), "");
    s->ClearTrack(-3);
    s->SetFrame(0, 45.0f);
    EXPECT_NEAR(s->GetFrame(0), 45.0f, 1e-3f);
    EXPECT_TRUE(s->m_dirty);
    s->SetFrame(0, 75.0f);  // wrapped by the animation's 60 frames
    EXPECT_NEAR(s->GetFrame(0), 15.0f, 1e-3f);
    for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
        s->SetFrame(0, bad);  // refused: the track stays where it was
        EXPECT_NEAR(s->GetFrame(0), 15.0f, 1e-3f) << bad;
    }
    s->SetMix("walk", "wave", 0.5f);
    EXPECT_EQ(AnimationStateData_GetMix(s->m_stateData, SkeletonData_FindAnimation(s->m_skeletonData, "walk"),
                                        SkeletonData_FindAnimation(s->m_skeletonData, "wave")),
              0.5f);
    EXPECT_EQ(s->GetAnimationDuration("walk"), 2.0f);
    EXPECT_EQ(s->GetAnimationDuration("nothing"), 0.0f);
}

TEST_F(SkeletonInstances, BoneValuesThroughMaps) {
    CSkeletonInstance* s = Hero()->GetSkeleton();
    s->Update(0, nullptr, 0, 0, 1, 1, 0);
    const int32_t map = CreateDsMap(1, "stale", 1.0, nullptr);
    auto value = [&](const char* key) -> const RValue* {
        RValue k;
        RValue_MakeString(&k, key);
        const MapEntry* e = DsMapGet(map)->Find(&k);
        RValue_Free(&k);
        return e != nullptr ? &e->value : nullptr;
    };
    ASSERT_TRUE(s->GetBoneData("root", map));
    EXPECT_EQ(value("stale"), nullptr);  // cleared first
    EXPECT_NE(value("length"), nullptr);
    EXPECT_EQ(value("parent"), nullptr);
    ASSERT_TRUE(s->GetBoneData("head", map));
    ASSERT_NE(value("parent"), nullptr);
    EXPECT_STREQ(RValue_StringText(*value("parent")), "body");
    EXPECT_EQ(value("y")->val, 16.0);
    ASSERT_TRUE(s->GetBoneState("head", map));
    EXPECT_NE(value("worldScaleX"), nullptr);
    EXPECT_EQ(value("worldSignY")->val, 1.0);

    DsMapGet(map)->Clear();
    DsMapAddReal(map, "x", 4.0);
    DsMapAddString(map, "y", "not a number");
    ASSERT_TRUE(s->SetBoneState("tail", map));
    EXPECT_EQ(BoneOf(s, "tail")->x, 4.0f);
    EXPECT_EQ(BoneOf(s, "tail")->y, 0.0f);  // a text is not taken
    ASSERT_TRUE(s->SetBoneData("tail", map));
    EXPECT_EQ(BoneOf(s, "tail")->data->x, 4.0f);
    EXPECT_FALSE(s->GetBoneData("nobody", map));
    EXPECT_FALSE(s->GetBoneState("root", 12345));
    DsMapDestroy(map);
}

TEST_F(SkeletonInstances, EventsReachTheDrawnInstanceWithTheirMap) {
    CInstance* inst = Hero();
    CSkeletonInstance* s = inst->GetSkeleton();
    struct Seen {
        std::string name, text;
        double track = -1, integer = -1, number = -1;
        int32_t map = -1;
    } seen;
    UnitBody(2) = [&](CInstance*, CInstance*) {
        seen.map = g_EventDataMapIndex;
        CDS_Map* m = DsMapGet(g_EventDataMapIndex);
        ASSERT_NE(m, nullptr);
        auto get = [&](const char* key) {
            RValue k;
            RValue_MakeString(&k, key);
            const MapEntry* e = m->Find(&k);
            RValue_Free(&k);
            return e;
        };
        seen.name = RValue_StringText(get("name")->value);
        seen.track = get("track")->value.val;
        seen.integer = get("integer")->value.val;
        seen.number = get("float")->value.val;
        seen.text = RValue_StringText(get("string")->value);
    };
    // Without an instance being drawn or tested nobody hears the event.
    s->Update(31, nullptr, 0, 0, 1, 1, 0);
    EXPECT_TRUE(Runs().empty());
    s->Update(0, nullptr, 0, 0, 1, 1, 0);
    Runs().clear();
    {
        CurrentDrawInstanceScope drawing(inst);
        s->Update(31, inst, 0, 0, 1, 1, 0);
    }
    ASSERT_EQ(Runs().size(), 2u);
    EXPECT_EQ(Runs()[0].unit, 2);  // the event while the animation applies
    EXPECT_EQ(Runs()[1].unit, 1);  // then the animation update
    EXPECT_EQ(seen.name, "step");
    EXPECT_EQ(seen.track, 0.0);
    EXPECT_EQ(seen.integer, 7.0);
    EXPECT_EQ(seen.number, 1.5);
    EXPECT_EQ(seen.text, "left");
    EXPECT_EQ(DsMapGet(seen.map), nullptr);  // gone after the event
    EXPECT_EQ(g_EventDataMapIndex, -1);
}

// A handler that destroys event_data and makes a map of its own (which takes
// the freed index) keeps that map: the event lets its own map go.
TEST_F(SkeletonInstances, AMapMadeWhereTheHandlerDestroyedEventDataIsKept) {
    CInstance* inst = Hero();
    CSkeletonInstance* s = inst->GetSkeleton();
    int32_t eventMap = -1;
    int32_t made = -1;
    UnitBody(2) = [&](CInstance* self, CInstance* other) {
        eventMap = g_EventDataMapIndex;
        RValue result{}, arg = RValue_Real(eventMap);
        F_DsMapDestroy(result, self, other, 1, &arg);
        F_DsMapCreate(result, self, other, 0, nullptr);
        made = static_cast<int32_t>(result.val);
    };
    s->Update(0, nullptr, 0, 0, 1, 1, 0);
    {
        CurrentDrawInstanceScope drawing(inst);
        s->Update(31, inst, 0, 0, 1, 1, 0);
    }
    ASSERT_GE(eventMap, 0);
    EXPECT_EQ(made, eventMap);  // the freed index, taken again
    EXPECT_NE(DsMapGet(made), nullptr);
    EXPECT_EQ(g_EventDataMapIndex, -1);
    DsMapDestroy(made);
}

TEST_F(SkeletonInstances, EventHandlersMayTakeTheSkeletonAway) {
    const int other = AddSkeletonSprite(SkeletonFromTexts(HeroJson(), HeroAtlas()));
    CInstance* inst = Hero();
    CSkeletonInstance* s = inst->GetSkeleton();
    // The animation event changes the sprite: the skeleton being posed goes
    // only once the pose is over.
    UnitBody(2) = [&](CInstance* self, CInstance*) { self->SetSpriteIndex(other); };
    {
        CurrentDrawInstanceScope drawing(inst);
        s->Update(31, inst, 0, 0, 1, 1, 0);
    }
    ASSERT_NE(inst->m_pSkeleton, nullptr);
    EXPECT_EQ(inst->m_pSkeleton->m_sprite, Sprite_Data(other)->m_pSkeleton);
    // The same from the animation update event with the sprite deleted too:
    // the skeleton keeps its data until it goes.
    CInstance* second = Hero();
    CSkeletonInstance* t = second->GetSkeleton();
    UnitBody(1) = [&](CInstance* self, CInstance*) {
        Sprite_Delete(sprite);
        self->SetSpriteIndex(other);
    };
    t->Update(4, second, 0, 0, 1, 1, 0);
    ASSERT_NE(second->m_pSkeleton, nullptr);
    EXPECT_NE(second->m_pSkeleton, t);
}

TEST_F(SkeletonInstances, CopiesArePosedLikeTheirSourceEvenAtTheOrigin) {
    CInstance* inst = Hero();
    CSkeletonInstance* s = inst->GetSkeleton();
    s->SetSkin("red");
    s->Update(12, nullptr, 0, 0, 1, 1, 0);
    CInstance* copy = Create(hero);
    const int32_t id = copy->i_id;
    copy->Copy(inst, false);
    copy->i_id = id;  // as instance_copy keeps the copy's own id
    CSkeletonInstance* c = copy->m_pSkeleton;
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c, s);
    EXPECT_EQ(c->m_frame, 12);
    EXPECT_STREQ(c->GetSkin(), "red");
    EXPECT_EQ(c->m_bounds->count, 1);  // posed although nothing seemed to change
    EXPECT_NEAR(BoneOf(c, "body")->x, BoneOf(s, "body")->x, 1e-4f);
}

TEST_F(SkeletonInstances, PointsLinesAndRectangles) {
    CSkeletonInstance* s = Hero()->GetSkeleton();
    // Posed at (100, 50): the hit box covers x 92..108 and y 26..58.
    EXPECT_TRUE(s->CollidePoint(0, 100, 50, 1, 1, 0, 100, 40));
    EXPECT_FALSE(s->CollidePoint(0, 100, 50, 1, 1, 0, 120, 40));
    EXPECT_TRUE(s->CollideLine(0, 100, 50, 1, 1, 0, 80, 40, 120, 40));
    EXPECT_FALSE(s->CollideLine(0, 100, 50, 1, 1, 0, 95, 40, 105, 41));  // inside, crossing no edge
    EXPECT_TRUE(s->CollideRectangle(0, 100, 50, 1, 1, 0, 90, 30, 110, 40));
    EXPECT_FALSE(s->CollideRectangle(0, 100, 50, 1, 1, 0, 95, 35, 105, 45));  // wholly inside
    // Scaled by two the box doubles around the origin.
    EXPECT_TRUE(s->CollidePoint(0, 100, 50, 2, 2, 0, 100, 5));
}

TEST_F(SkeletonInstances, EllipsesAgreeOnTheFastAndTheGeneralPath) {
    CSkeletonInstance* s = Hero()->GetSkeleton();
    const tagZRRECT cases[] = {{80, 20, 96, 40}, {70, 20, 90, 40}, {109, 40, 130, 50}, {100, 60, 120, 80},
                               {95, 30, 96, 35}, {100, 40, 100, 40}, {60, 10, 140, 90}};
    for (const tagZRRECT& e : cases) {
        const bool fast = s->CollideEllipse(0, 100, 50, 1, 1, 0, e);
        const bool general = s->CollideEllipse(0, 100, 50, 1, 1, 0.00011f, e);
        EXPECT_EQ(fast, general) << e.left << "," << e.top << " " << e.right << "," << e.bottom;
    }
    EXPECT_TRUE(s->CollideEllipse(0, 100, 50, 1, 1, 0, tagZRRECT{80, 20, 96, 40}));
    EXPECT_FALSE(s->CollideEllipse(0, 100, 50, 1, 1, 0, tagZRRECT{109, 40, 130, 50}));
    // Under two pixels wide: the centre column only, a defined answer.
    EXPECT_TRUE(s->CollideEllipse(0, 100, 50, 1, 1, 0, tagZRRECT{100, 40, 100, 40}));
    // Scaled to nothing the skeleton touches no pixel.
    EXPECT_FALSE(s->CollideEllipse(0, 100, 50, 0, 1, 0, tagZRRECT{60, 10, 140, 90}));
}

TEST_F(SkeletonInstances, SkeletonsAgainstSkeletonsAndSprites) {
    CSkeletonInstance* a = Hero()->GetSkeleton();
    CSkeletonInstance* b = Hero()->GetSkeleton();
    EXPECT_TRUE(a->CollideSkeleton(0, b, 0, 100, 50, 1, 1, 0, 110, 50, 1, 1, 0));
    EXPECT_FALSE(a->CollideSkeleton(0, b, 0, 100, 50, 1, 1, 0, 130, 50, 1, 1, 0));
    // One wholly inside the other, crossing no edge, does not count.
    EXPECT_FALSE(a->CollideSkeleton(0, b, 0, 100, 50, 4, 4, 0, 100, 50, 1, 1, 0));

    CSprite plain;
    plain.m_numb = 1;
    plain.m_width = plain.m_height = 10;
    plain.m_precise = false;
    const tagZRRECT box{100, 30, 109, 39};  // a 10 x 10 sprite at (100, 30)
    EXPECT_TRUE(a->CollideSprite(0, &plain, box, 0, 100, 50, 1, 1, 0, 100, 30, 1, 1, 0));
    const tagZRRECT away{120, 30, 129, 39};
    EXPECT_FALSE(a->CollideSprite(0, &plain, away, 0, 100, 50, 1, 1, 0, 120, 30, 1, 1, 0));
    EXPECT_FALSE(a->CollideSprite(0, &plain, box, 0, 100, 50, 1, 1, 0, 100, 30, 0, 1, 0));
    EXPECT_FALSE(a->CollideSprite(0, nullptr, box, 0, 100, 50, 1, 1, 0, 100, 30, 1, 1, 0));
}

}  // namespace
