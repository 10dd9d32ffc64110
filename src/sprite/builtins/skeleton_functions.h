// The skeleton built-ins of the graphics group: skeleton_* on the calling
// instance's skeleton, and draw_skeleton* and the list built-ins on a
// skeleton sprite. Their rows are in the graphics group's table; the
// routines are the skeletal animation subsystem's.
#pragma once

struct RValue;
class CInstance;

#define SKELETON_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
SKELETON_BUILTIN(F_SkeletonAnimationSet);
SKELETON_BUILTIN(F_SkeletonAnimationGet);  // also skeleton_animation_get_ext
SKELETON_BUILTIN(F_SkeletonAnimationMix);
SKELETON_BUILTIN(F_SkeletonAnimationSetExt);
SKELETON_BUILTIN(F_SkeletonAnimationGetDuration);
SKELETON_BUILTIN(F_SkeletonAnimationGetFrames);
SKELETON_BUILTIN(F_SkeletonAnimationClear);
SKELETON_BUILTIN(F_SkeletonSkinSet);
SKELETON_BUILTIN(F_SkeletonSkinGet);
SKELETON_BUILTIN(F_SkeletonAttachmentSet);
SKELETON_BUILTIN(F_SkeletonAttachmentGet);
SKELETON_BUILTIN(F_SkeletonAttachmentCreate);
SKELETON_BUILTIN(F_SkeletonCollisionDrawSet);
SKELETON_BUILTIN(F_SkeletonBoneDataGet);
SKELETON_BUILTIN(F_SkeletonBoneDataSet);
SKELETON_BUILTIN(F_SkeletonBoneStateGet);
SKELETON_BUILTIN(F_SkeletonBoneStateSet);
SKELETON_BUILTIN(F_DrawSkeleton);
SKELETON_BUILTIN(F_DrawSkeletonTime);
SKELETON_BUILTIN(F_DrawSkeletonInstance);
SKELETON_BUILTIN(F_DrawSkeletonCollision);
SKELETON_BUILTIN(F_SkeletonAnimationList);
SKELETON_BUILTIN(F_SkeletonSkinList);
SKELETON_BUILTIN(F_SkeletonSlotData);
SKELETON_BUILTIN(F_SkeletonAnimationGetFrame);
SKELETON_BUILTIN(F_SkeletonAnimationSetFrame);
SKELETON_BUILTIN(F_SkeletonGetMinMax);
SKELETON_BUILTIN(F_SkeletonGetNumBounds);
SKELETON_BUILTIN(F_SkeletonGetBounds);
#undef SKELETON_BUILTIN
