/*
 * Checks how a skeleton is posed and dressed: world matrices computed from local values,
 * mirroring, update order, skins, attachments and lookups by name, and finally the skin and mix
 * tables on their own. Most tests read JSON, create a skeleton from the data and inspect it,
 * mostly after Skeleton_UpdateWorldTransform. Changes to bones, flips or the y-down flag reach the
 * world matrices at the next such update. Skeletons share attachments with their data, which is
 * why pointers are compared and why the reader is declared before the skeleton, to be destroyed
 * after it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "skeleton/attachments/attachment.h"
#include "skeleton/constraints/constraints.h"
#include "skeleton/data/skeleton_data.h"
#include "skeleton/data/slot.h"
#include "skeleton/pose/bone.h"
#include "skeleton/pose/skeleton.h"
#include "skeleton_test_support.h"

namespace {

constexpr float kEps = 1e-4f;

// Disposes the skeleton at the end of the scope, also when a failed ASSERT returns early. The data
// is not disposed here.
struct Posed {
    explicit Posed(SkeletonData* data) : skeleton(Skeleton_Create(data)) {}
    ~Posed() { Skeleton_Dispose(skeleton); }
    Skeleton* skeleton;
};

// Restores the process-wide y-down flag a test changes.
struct YDown {
    explicit YDown(int32_t value) : saved(Bone_IsYDown()) { Bone_SetYDown(value); }
    ~YDown() { Bone_SetYDown(saved); }
    int32_t saved;
};

TEST(SkeletonPose, ASkeletonWithoutBonesHasNoRootAndNothingToUpdate) {
    SkeletonReader reader;
    // An empty bone list is valid data, so creating and updating such a skeleton both have to cope
    // with a null root.
    SkeletonData* d = reader.Read(R"({"bones": []})");
    ASSERT_NE(d, nullptr);
    Posed p(d);
    EXPECT_EQ(p.skeleton->root, nullptr);
    EXPECT_EQ(p.skeleton->updateCacheCount, 0);
    Skeleton_UpdateWorldTransform(p.skeleton);
}

TEST(SkeletonPose, ChildWorldTransformFollowsItsParent) {
    YDown y(0);
    SkeletonReader reader;
    SkeletonData* d = reader.Read(R"({"bones": [
        {"name": "root", "x": 10, "y": 20, "rotation": 90, "scaleX": 2},
        {"name": "child", "parent": "root", "x": 5, "rotation": -90}]})");
    ASSERT_NE(d, nullptr);
    Posed p(d);
    Skeleton_UpdateWorldTransform(p.skeleton);
    const Bone* root = p.skeleton->bones[0];
    // The columns (a, c) and (b, d) are the bone's x and y axes in the world. Turned by 90
    // degrees, the x axis with scale 2 becomes (0, 2) and the y axis (-1, 0).
    EXPECT_NEAR(root->a, 0.0f, kEps);
    EXPECT_NEAR(root->c, 2.0f, kEps);
    EXPECT_NEAR(root->b, -1.0f, kEps);
    EXPECT_NEAR(root->d, 0.0f, kEps);
    EXPECT_EQ(root->appliedRotation, 90.0f);
    const Bone* child = p.skeleton->bones[1];
    // The child's local (5, 0) goes through the root's matrix: x is 0 * 5 + 10 = 10 and y is 2 * 5
    // + 20 = 30.
    EXPECT_NEAR(child->worldX, 10.0f, kEps);
    EXPECT_NEAR(child->worldY, 30.0f, kEps);
    // Rotations cancel; the parent's x scale of 2 now lies along the child's y.
    EXPECT_NEAR(Bone_GetWorldRotationX(child), 0.0f, 1e-3f);
    EXPECT_NEAR(Bone_GetWorldScaleX(child), 1.0f, kEps);
    EXPECT_NEAR(Bone_GetWorldScaleY(child), 2.0f, kEps);
    float lx, ly;
    // The point lies 3 to the right of the child's origin, and the child's x axis runs along the
    // world's with length 1, so the local point is (3, 0). Converting it back has to give the
    // start again.
    Bone_WorldToLocal(child, 13.0f, 30.0f, &lx, &ly);
    EXPECT_NEAR(lx, 3.0f, kEps);
    EXPECT_NEAR(ly, 0.0f, kEps);
    float wx, wy;
    Bone_LocalToWorld(child, lx, ly, &wx, &wy);
    EXPECT_NEAR(wx, 13.0f, kEps);
    EXPECT_NEAR(wy, 30.0f, kEps);
}

TEST(SkeletonPose, ZeroScaleGivesANegativeSignAndAZeroColumn) {
    SkeletonReader reader;
    SkeletonData* d = reader.Read(R"({"bones": [{"name": "root", "scaleX": 0}]})");
    ASSERT_NE(d, nullptr);
    Posed p(d);
    Skeleton_UpdateWorldTransform(p.skeleton);
    const Bone* root = p.skeleton->root;
    // The sign is positive just for scales above 0, so a scale of exactly 0 counts as negative.
    EXPECT_EQ(root->worldSignX, -1.0f);
    EXPECT_EQ(root->worldSignY, 1.0f);
    EXPECT_EQ(root->a, 0.0f);
    EXPECT_EQ(root->c, 0.0f);
    // Recovering the local values from a matrix with an empty column has to give a scale of 0
    // again.
    Bone_UpdateLocalTransform(p.skeleton->root);
    EXPECT_EQ(root->scaleX, 0.0f);
}

TEST(SkeletonPose, YDownMirrorsTheRootOnlyOnceTheFlagIsSet) {
    SkeletonReader reader;
    SkeletonData* d = reader.Read(R"({"bones": [{"name": "root", "y": 7, "rotation": 30},
        {"name": "child", "parent": "root", "x": 4}]})");
    ASSERT_NE(d, nullptr);
    // The skeleton is created before the loop sets the flag, so the cases also show that the flag
    // is read at each update and not stored at creation.
    Posed p(d);
    const Bone* root = p.skeleton->root;
    const Bone* child = p.skeleton->bones[1];
    struct Case {
        int32_t yDown, flipY, flipX;
        float worldY, c, childX;
    };
    const float s30 = std::sin(30.0f * SKEL_DEG_RAD), c30 = std::cos(30.0f * SKEL_DEG_RAD);
    // The y axis is mirrored when just one of yDown and flipY is set; with both set they cancel,
    // as in the third case. Mirroring turns the root's y of 7 into -7 and c from 0.5 into -0.5.
    // The child's x of 4 * cos 30, about 3.46, changes sign with flipX alone.
    const Case cases[] = {
        {0, 0, 0, 7.0f, s30, 4.0f * c30},
        {1, 0, 0, -7.0f, -s30, 4.0f * c30},
        {1, 1, 0, 7.0f, s30, 4.0f * c30},
        {0, 0, 1, 7.0f, s30, -4.0f * c30},
    };
    for (const Case& k : cases) {
        // The guard lives for one pass of the loop, so it covers the update below and each case
        // starts from the original flag.
        YDown y(k.yDown);
        p.skeleton->flipY = k.flipY;
        p.skeleton->flipX = k.flipX;
        Skeleton_UpdateWorldTransform(p.skeleton);
        EXPECT_NEAR(root->worldY, k.worldY, kEps) << k.yDown << k.flipY << k.flipX;
        EXPECT_NEAR(root->c, k.c, kEps) << k.yDown << k.flipY << k.flipX;
        EXPECT_NEAR(child->worldX, k.childX, kEps) << k.yDown << k.flipY << k.flipX;
    }
}

TEST(SkeletonPose, ChildInheritingNeitherKeepsItsOwnOrientation) {
    YDown y(0);
    SkeletonReader reader;
    SkeletonData* d = reader.Read(R"({"bones": [{"name": "root", "rotation": 90, "scaleX": 3, "scaleY": 3},
        {"name": "free", "parent": "root", "x": 1, "inheritRotation": false, "inheritScale": false},
        {"name": "turns", "parent": "root", "x": 1, "inheritScale": false},
        {"name": "grows", "parent": "root", "x": 1, "inheritRotation": false}]})");
    ASSERT_NE(d, nullptr);
    Posed p(d);
    Skeleton_UpdateWorldTransform(p.skeleton);
    const Bone* free = p.skeleton->bones[1];
    EXPECT_NEAR(free->a, 1.0f, kEps);
    EXPECT_NEAR(free->d, 1.0f, kEps);
    // The root turns by 90 degrees and scales by 3, which takes the local (1, 0) to (0, 3).
    EXPECT_NEAR(free->worldX, 0.0f, kEps);  // the position follows the parent's matrix
    EXPECT_NEAR(free->worldY, 3.0f, kEps);
    // This bone takes the parent's rotation without its scale; the next one takes the scale
    // without the rotation.
    const Bone* turns = p.skeleton->bones[2];
    EXPECT_NEAR(Bone_GetWorldRotationX(turns), 90.0f, 1e-3f);
    EXPECT_NEAR(Bone_GetWorldScaleX(turns), 1.0f, kEps);
    const Bone* grows = p.skeleton->bones[3];
    EXPECT_NEAR(Bone_GetWorldRotationX(grows), 0.0f, 1e-3f);
    EXPECT_NEAR(Bone_GetWorldScaleX(grows), 3.0f, kEps);
    // The skeleton's flip reaches a bone that inherits neither directly.
    p.skeleton->flipX = 1;
    Skeleton_UpdateWorldTransform(p.skeleton);
    // The mirrored x axis shows as a negated a, while the y axis is untouched.
    EXPECT_NEAR(free->a, -1.0f, kEps);
    EXPECT_NEAR(free->d, 1.0f, kEps);
}

TEST(SkeletonPose, LocalTransformRecoveredFromTheWorldTransform) {
    YDown y(0);
    SkeletonReader reader;
    SkeletonData* d = reader.Read(R"({"bones": [{"name": "root", "x": 3, "rotation": 20, "scaleX": 2},
        {"name": "child", "parent": "root", "x": 4, "y": 1, "rotation": 35, "scaleX": 1.5, "scaleY": 0.5}]})");
    ASSERT_NE(d, nullptr);
    Posed p(d);
    Skeleton_UpdateWorldTransform(p.skeleton);
    Bone* child = p.skeleton->bones[1];
    // The local values are cleared while the world matrix stays, so what comes back has to be
    // derived from the matrices.
    child->x = child->y = child->rotation = 0.0f;
    Bone_UpdateLocalTransform(child);
    EXPECT_NEAR(child->x, 4.0f, kEps);
    EXPECT_NEAR(child->y, 1.0f, kEps);
    // The parent scales by 2 along x alone, so world rotations cannot simply be subtracted: in the
    // parent's frame the child's x axis appears at about 19.3 degrees, since tan 35 is halved.
    // Undoing the parent's whole matrix is what gives 35.
    EXPECT_NEAR(child->rotation, 35.0f, 1e-3f);
    EXPECT_NEAR(child->scaleX, 1.5f, kEps);
    EXPECT_NEAR(child->scaleY, 0.5f, kEps);
    EXPECT_NEAR(Bone_WorldToLocalRotationX(child), 35.0f, 1e-3f);
}

TEST(SkeletonPose, UpdateOrderPutsConstraintsAfterWhatTheyRead) {
    SkeletonReader reader;
    SkeletonData* d = reader.Read(R"({"bones": [{"name": "root"}, {"name": "a", "parent": "root"},
        {"name": "b", "parent": "root"}, {"name": "a1", "parent": "a"}, {"name": "target", "parent": "root"}],
        "ik": [{"name": "first", "bones": ["a"], "target": "target"},
               {"name": "second", "bones": ["b"], "target": "target"},
               {"name": "deep", "bones": ["a1"], "target": "target"}],
        "transform": [{"name": "t", "bones": ["b"], "target": "a1"}]})");
    ASSERT_NE(d, nullptr) << reader.Error();
    Posed p(d);
    const Skeleton* s = p.skeleton;
    // Equal levels in reverse data order, the deeper one last.
    EXPECT_EQ(s->ikConstraintsSorted[0]->data->name, std::string("second"));
    EXPECT_EQ(s->ikConstraintsSorted[1]->data->name, std::string("first"));
    EXPECT_EQ(s->ikConstraintsSorted[2]->data->name, std::string("deep"));
    // Finds the first entry for an object, or -1 if there is none. The type is compared too,
    // because the entries hold untyped pointers.
    auto position = [&](UpdateType type, const void* object) {
        for (int i = 0; i < s->updateCacheCount; ++i)
            if (s->updateCache[i].type == type && s->updateCache[i].object == object) return i;
        return -1;
    };
    Bone* const* bones = s->bones;
    // ikConstraints keeps the order of the data, unlike ikConstraintsSorted above, so index 1 is
    // "second".
    const int ikSecond = position(UPDATE_IK_CONSTRAINT, s->ikConstraints[1]);
    ASSERT_GE(ikSecond, 0);
    // Both the target and the constrained bone need world transforms before the solve. A bone that
    // is absent would give -1 and pass here; the loop at the end rules that out.
    EXPECT_LT(position(UPDATE_BONE, bones[4]), ikSecond);
    EXPECT_LT(position(UPDATE_BONE, bones[2]), ikSecond);
    const int transform = position(UPDATE_TRANSFORM_CONSTRAINT, s->transformConstraints[0]);
    // The transform constraint reads "a1", which "deep" turns, so "deep" has to run first.
    EXPECT_LT(position(UPDATE_IK_CONSTRAINT, s->ikConstraints[2]), transform);
    // Every bone is posed at least once.
    for (int i = 0; i < s->bonesCount; ++i) EXPECT_GE(position(UPDATE_BONE, bones[i]), 0) << i;
}

// The same name "head" in slot "s" leads to a different attachment in each skin, so a pointer
// shows which skin it came from. "extra" exists in "red" alone, and slot "t" starts out empty.
const char kSkins[] = R"({"bones": [{"name": "root"}],
  "slots": [{"name": "s", "bone": "root", "attachment": "head"}, {"name": "t", "bone": "root"}],
  "skins": {"default": {"s": {"head": {"path": "head"}}},
            "red": {"s": {"head": {"path": "body"}}, "t": {"extra": {"path": "head"}}},
            "blue": {"s": {"head": {"path": "skin"}}}}})";

TEST(SkeletonPose, SkinsReplaceTheAttachmentsTheyShare) {
    SkeletonReader reader;
    SkeletonData* d = reader.Read(kSkins);
    ASSERT_NE(d, nullptr) << reader.Error();
    Posed p(d);
    Skeleton* s = p.skeleton;
    Slot* slot = s->slots[0];
    EXPECT_EQ(slot->attachment, Skin_GetAttachment(d->defaultSkin, 0, "head"));
    ASSERT_TRUE(Skeleton_SetSkinByName(s, "red"));
    EXPECT_EQ(slot->attachment, Skin_GetAttachment(d->skins[1], 0, "head"));
    ASSERT_TRUE(Skeleton_SetSkinByName(s, "blue"));
    // What is replaced here is the attachment that "red" had put in the slot, not the one from the
    // default skin.
    EXPECT_EQ(slot->attachment, Skin_GetAttachment(d->skins[2], 0, "head"));
    // An unknown name changes nothing; none clears the skin and keeps the attachments.
    EXPECT_FALSE(Skeleton_SetSkinByName(s, "green"));
    EXPECT_EQ(s->skin, d->skins[2]);
    EXPECT_TRUE(Skeleton_SetSkinByName(s, nullptr));
    EXPECT_EQ(s->skin, nullptr);
    EXPECT_EQ(slot->attachment, Skin_GetAttachment(d->skins[2], 0, "head"));
    // With no skin set, the setup name "head" is found in the default skin again.
    Skeleton_SetSlotsToSetupPose(s);
    EXPECT_EQ(slot->attachment, Skin_GetAttachment(d->defaultSkin, 0, "head"));
}

TEST(SkeletonPose, SetAttachmentLooksInTheSkinThenTheDefaultSkin) {
    SkeletonReader reader;
    SkeletonData* d = reader.Read(kSkins);
    ASSERT_NE(d, nullptr);
    Posed p(d);
    Skeleton* s = p.skeleton;
    Slot* t = s->slots[1];
    EXPECT_FALSE(Skeleton_SetAttachment(s, "t", "extra"));  // only in "red"
    EXPECT_EQ(t->attachment, nullptr);
    Skeleton_SetSkinByName(s, "red");
    EXPECT_TRUE(Skeleton_SetAttachment(s, "t", "extra"));
    EXPECT_NE(t->attachment, nullptr);
    // A name that is not found returns false and leaves the current attachment in place.
    EXPECT_FALSE(Skeleton_SetAttachment(s, "t", "nothing"));
    EXPECT_NE(t->attachment, nullptr);
    // A null attachment name is a request to clear the slot, but the slot itself still has to
    // exist.
    EXPECT_FALSE(Skeleton_SetAttachment(s, "nowhere", nullptr));
    EXPECT_TRUE(Skeleton_SetAttachment(s, "t", nullptr));
    EXPECT_EQ(t->attachment, nullptr);
    EXPECT_EQ(Skeleton_GetAttachmentForSlotIndex(s, -1, "head"), nullptr);
    // Both "red" and the default skin have this name, and the skeleton's current skin is asked
    // first.
    EXPECT_EQ(Skeleton_GetAttachmentForSlotName(s, "s", "head"), Skin_GetAttachment(d->skins[1], 0, "head"));
}

TEST(SkeletonPose, ChangingTheAttachmentDropsTheDeform) {
    SkeletonReader reader;
    SkeletonData* d = reader.Read(kSkins);
    ASSERT_NE(d, nullptr);
    Posed p(d);
    Slot* slot = p.skeleton->slots[0];
    Attachment* head = slot->attachment;
    slot->attachmentVerticesCount = 4;
    // The time is moved off 0 so that the 0 expected below can come just from a time noted at the
    // change: 2 - 2 = 0.
    p.skeleton->time = 2.0f;
    // Setting the attachment that is already shown is no change, so the deform is kept.
    Slot_SetAttachment(slot, head);
    EXPECT_EQ(slot->attachmentVerticesCount, 4);
    Slot_SetAttachment(slot, Skin_GetAttachment(d->skins[1], 0, "head"));
    EXPECT_EQ(slot->attachmentVerticesCount, 0);
    EXPECT_EQ(Slot_GetAttachmentTime(slot), 0.0f);
    // The attachment's age grows with the skeleton's time: 2.5 - 2 = 0.5.
    Skeleton_Update(p.skeleton, 0.5f);
    EXPECT_EQ(Slot_GetAttachmentTime(slot), 0.5f);
}

TEST(SkeletonPose, LookupsAreExactAndTakeTheFirst) {
    SkeletonReader reader;
    SkeletonData* d = reader.Read(R"({"bones": [{"name": "Root"}, {"name": "dup", "parent": "Root"},
        {"name": "dup", "parent": "Root"}]})");
    ASSERT_NE(d, nullptr);
    // Bone names are compared with case, unlike the keys of the JSON they are read from.
    EXPECT_EQ(SkeletonData_FindBone(d, "root"), nullptr);
    EXPECT_EQ(SkeletonData_FindBoneIndex(d, "dup"), 1);
    Posed p(d);
    EXPECT_EQ(Skeleton_FindBone(p.skeleton, "dup"), p.skeleton->bones[1]);
    EXPECT_EQ(Skeleton_FindBoneIndex(p.skeleton, "nope"), -1);
}

TEST(SkeletonData, SkinsShadowAndMixesKeepOneEntryPerPair) {
    Skin* skin = Skin_Create("s");
    Attachment* first = RegionAttachment_Create("first");
    Attachment* second = RegionAttachment_Create("second");
    Skin_AddAttachment(skin, 0, "a", first);
    Skin_AddAttachment(skin, 0, "a", second);
    Skin_AddAttachment(skin, 1, "b", RegionAttachment_Create("b"));
    // The later entry for the same slot and name is found first, but the earlier one is still
    // stored: the name shows up at indices 0 and 1.
    EXPECT_EQ(Skin_GetAttachment(skin, 0, "a"), second);
    EXPECT_STREQ(Skin_GetAttachmentName(skin, 0, 0), "a");
    EXPECT_STREQ(Skin_GetAttachmentName(skin, 0, 1), "a");
    EXPECT_EQ(Skin_GetAttachmentName(skin, 0, 2), nullptr);
    // The slot index is part of the key, so slot 1 does not see the "a" of slot 0.
    EXPECT_EQ(Skin_GetAttachment(skin, 1, "a"), nullptr);
    Skin_Dispose(skin);

    SkeletonReader reader;
    SkeletonData* d = reader.Read(R"({"bones": [], "animations": {"a": {}, "b": {}}})");
    ASSERT_NE(d, nullptr);
    AnimationStateData* mixes = AnimationStateData_Create(d);
    Animation* a = d->animations[0];
    Animation* b = d->animations[1];
    EXPECT_EQ(AnimationStateData_GetMix(mixes, a, b), 0.0f);
    // The default is looked up at the time of the query, so changing it affects pairs that have no
    // entry of their own.
    mixes->defaultMix = 0.3f;
    EXPECT_EQ(AnimationStateData_GetMix(mixes, a, b), 0.3f);
    AnimationStateData_SetMixByName(mixes, "a", "b", 1.0f);
    AnimationStateData_SetMixByName(mixes, "a", "b", 2.0f);
    // An unknown animation name adds no entry.
    AnimationStateData_SetMixByName(mixes, "a", "zz", 5.0f);
    EXPECT_EQ(AnimationStateData_GetMix(mixes, a, b), 2.0f);
    // A mix belongs to one direction: going from b to a still uses the default.
    EXPECT_EQ(AnimationStateData_GetMix(mixes, b, a), 0.3f);
    ASSERT_NE(mixes->entries, nullptr);
    // Setting the pair twice overwrote its duration: there is one "from" entry with one "to" entry
    // below it.
    EXPECT_EQ(mixes->entries->next, nullptr);
    EXPECT_EQ(mixes->entries->to->next, nullptr);
    AnimationStateData_Dispose(mixes);
}

}  // namespace
