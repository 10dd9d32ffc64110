// libFuzzer target for skeleton JSON over arbitrary bytes: the text is
// parsed and read against a small atlas, and a skeleton read from it is
// posed in every skin, with every animation applied on two tracks at a few
// times, its constraints run, its attachments' world vertices computed and
// its bounds updated.
//   skeleton_json_fuzz CORPUS_DIR   (seeds: tests/data/fuzz/skeleton_json/)
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "skeleton/animation/animation_state.h"
#include "skeleton/atlas/atlas.h"
#include "skeleton/attachments/attachment.h"
#include "skeleton/bounds/skeleton_bounds.h"
#include "skeleton/data/skeleton_data.h"
#include "skeleton/data/slot.h"
#include "skeleton/json/skeleton_json.h"
#include "skeleton/pose/bone.h"
#include "skeleton/pose/skeleton.h"
#include "silent_consoles.h"

namespace {

// Three regions side by side on one page: body covers x 0 to 16, head 16 to 32 and skin 32 to 64.
// Only head is rotated, so both orientations are on hand.
const char kAtlas[] =
    "page.png\nsize: 64,32\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
    "body\n  rotate: false\n  xy: 0, 0\n  size: 16, 16\n  orig: 16, 16\n  offset: 0, 0\n  index: -1\n"
    "head\n  rotate: true\n  xy: 16, 0\n  size: 16, 16\n  orig: 16, 16\n  offset: 0, 0\n  index: -1\n"
    "skin\n  rotate: false\n  xy: 32, 0\n  size: 32, 32\n  orig: 32, 32\n  offset: 0, 0\n  index: -1\n";

// World transforms come first, since the bounds and the vertices are computed from the bones. The
// caller's vector is reused from call to call to save allocations.
void Pose(Skeleton* skeleton, SkeletonBounds* bounds, std::vector<float>* world) {
    Skeleton_UpdateWorldTransform(skeleton);
    SkeletonBounds_Update(bounds, skeleton, true);
    for (int32_t i = 0; i < skeleton->slotsCount; ++i) {
        const Slot* slot = skeleton->drawOrder[i];
        const Attachment* a = slot->attachment;
        if (a == nullptr) continue;
        if (a->type == ATTACHMENT_REGION) {
            // A region is a quad: four corners of x and y make 8 floats.
            world->resize(8);
            RegionAttachment_ComputeWorldVertices(static_cast<const RegionAttachment*>(a), slot->bone, world->data());
        } else if (Attachment_IsVertex(a)) {
            const auto* v = static_cast<const VertexAttachment*>(a);
            // The length counts floats, not points, and differs between attachments, so the buffer
            // is resized for each one.
            world->resize(static_cast<size_t>(v->worldVerticesLength));
            VertexAttachment_ComputeWorldVertices(v, slot, world->data());
        }
    }
    // The answers are dropped; the queries run only for the reads they make.
    SkeletonBounds_ContainsPoint(bounds, 1.0f, 2.0f);
    SkeletonBounds_IntersectsSegment(bounds, -5.0f, -5.0f, 5.0f, 5.0f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SilenceConsoles();
    // Made on the first input and kept for all later ones, so it is not disposed below.
    static Atlas* atlas = Atlas_Create(kAtlas, static_cast<int32_t>(strlen(kAtlas)), "", nullptr);
    // A copy without slack, so that reading past the end is caught.
    std::vector<char> text(data, data + size);
    SkeletonJson* json = SkeletonJson_Create(atlas);
    // The text has no terminating zero, so its length goes along. On null only the reader is left
    // to dispose.
    SkeletonData* skeletonData = SkeletonJson_ReadSkeletonData(json, text.data(), text.size());
    if (skeletonData != nullptr) {
        // The parity of the input's size picks the direction: 100 bytes give 0, 101 give 1. It is
        // set for every skeleton, so no choice carries over from an earlier input.
        Bone_SetYDown(static_cast<int32_t>(size & 1));
        Skeleton* skeleton = Skeleton_Create(skeletonData);
        SkeletonBounds* bounds = SkeletonBounds_Create();
        AnimationStateData* mixes = AnimationStateData_Create(skeletonData);
        mixes->defaultMix = 0.1f;
        AnimationState* state = AnimationState_Create(mixes);
        std::vector<float> world;
        // Index -1 stands for no skin, so two skins make three passes.
        for (int32_t s = -1; s < skeletonData->skinsCount; ++s) {
            Skeleton_SetSkin(skeleton, s < 0 ? nullptr : skeletonData->skins[s]);
            Skeleton_SetToSetupPose(skeleton);
            Pose(skeleton, bounds, &world);
        }
        for (int32_t a = 0; a < skeletonData->animationsCount; ++a) {
            AnimationState_SetAnimation(state, 0, skeletonData->animations[a], true);
            // The second track takes the next animation, wrapping round: of three, the last pairs
            // with the first, and a lone one pairs with itself. With none the loop body never
            // runs, so the remainder never divides by zero.
            AnimationState_SetAnimation(state, 1, skeletonData->animations[(a + 1) % skeletonData->animationsCount],
                                        false);
            // These are deltas, not times: the running totals are 0, 0.05, 0.35, 2.05 and 1.85, so
            // the last step runs backwards.
            for (float step : {0.0f, 0.05f, 0.3f, 1.7f, -0.2f}) {
                AnimationState_Update(state, step);
                AnimationState_Apply(state, skeleton);
                Pose(skeleton, bounds, &world);
            }
        }
        // Users go before what they were created from: the state before its mixes, and the
        // skeleton data last.
        AnimationState_Dispose(state);
        AnimationStateData_Dispose(mixes);
        SkeletonBounds_Dispose(bounds);
        Skeleton_Dispose(skeleton);
        SkeletonData_Dispose(skeletonData);
    }
    SkeletonJson_Dispose(json);
    return 0;
}
