// The animations half of the skeleton JSON reader: one timeline per keyed
// property, frames in text order, each frame's curve, and the checks that
// keep every timeline inside the data it animates.
#include <cstring>

#include "skeleton/animation/animation.h"
#include "skeleton/attachments/attachment.h"
#include "skeleton/data/skeleton_data.h"
#include "skeleton/json/skeleton_json_read.h"
#include "skeleton/runtime/runtime_memory.h"

namespace {

// Member counts of a section's entries (Σ over entries of their members).
int64_t NestedCount(Json* section) {
    // A missing section counts as zero. The sum is 64 bits wide, so adding up many 32-bit sizes
    // cannot wrap before SkeletonJson_ReadAnimation compares the total with INT32_MAX.
    int64_t n = 0;
    for (Json* e = section != nullptr ? section->child : nullptr; e != nullptr; e = e->next) n += e->size;
    return n;
}

// State shared by the section readers below. Each of them follows the same order for a timeline:
// NonEmpty on its frames, create it with one frame per JSON child, Add it, fill the frames, then
// Done.
struct AnimationRead {
    SkeletonRead* read;
    Animation* animation;
    // Places in animation->timelines, the same number that was given to Animation_Create.
    int32_t capacity;

    // Takes the timeline into the animation (the animation releases it from
    // now on, even when filling it fails).
    void Add(Timeline* timeline) {
        // timelinesCount doubles as the next free place. Callers go on writing through their
        // pointer after this call, so the count made up front has to cover every timeline that is
        // added; one beyond it is released here.
        if (animation->timelinesCount < capacity) animation->timelines[animation->timelinesCount++] = timeline;
        else Timeline_Dispose(timeline);
    }
    // Must come after the frames are filled, as it reads the time of the last one. It only ever
    // raises the duration: with 1.5 already kept, a timeline ending at 0.8 changes nothing.
    void Done(const Timeline* timeline) {
        const float last = Timeline_LastFrameTime(timeline);
        if (last > animation->duration) animation->duration = last;
    }
    // Runs before the timeline is created, because the size becomes its frame count and Done needs
    // a last frame to read. Fail answers false, so the whole expression is false once the error is
    // recorded.
    bool NonEmpty(Json* frames, const char* name) {
        return (frames != nullptr && frames->size > 0) || read->Fail("Timeline without frames: ", name);
    }
};

// The frame's "curve": an array of four numbers is a Bezier, "stepped" holds.
bool ReadCurve(SkeletonRead* read, Json* frame, CurveTimeline* timeline, int32_t index) {
    // A curve is optional: without one the frame keeps what the timeline's creation gave it.
    // Strings other than "stepped" and values that are neither string nor array are accepted and
    // change nothing; only a bad array ends the read.
    Json* curve = Json_GetItem(frame, "curve");
    if (curve == nullptr) return true;
    if (curve->type == JSON_STRING) {
        if (strcmp(curve->valueString, "stepped") == 0) CurveTimeline_SetStepped(timeline, index);
        return true;
    }
    if (curve->type != JSON_ARRAY) return true;
    float c[4];
    Json* v = curve->child;
    // Exactly the first four entries are read and later ones are ignored. The null test runs
    // before the value or its next link is used, so an array of three numbers fails on the fourth
    // pass.
    for (int i = 0; i < 4; ++i, v = v->next) {
        if (v == nullptr || v->type != JSON_NUMBER) return read->Fail("Invalid curve: ", frame->name);
        c[i] = v->valueFloat;
    }
    CurveTimeline_SetCurve(timeline, index, c[0], c[1], c[2], c[3]);
    return true;
}

// Walks two levels, slot name and then timeline kind, with the frames below. The slot's index is
// looked up once and stored in each of its timelines. An unknown slot or kind ends the whole read.
bool ReadSlotTimelines(AnimationRead* ar, Json* slots) {
    SkeletonRead* read = ar->read;
    for (Json* slotMap = slots != nullptr ? slots->child : nullptr; slotMap != nullptr; slotMap = slotMap->next) {
        const int32_t slotIndex = SkeletonData_FindSlotIndex(read->data, slotMap->name);
        if (slotIndex == -1) return read->Fail("Slot not found: ", slotMap->name);
        for (Json* timelineMap = slotMap->child; timelineMap != nullptr; timelineMap = timelineMap->next) {
            // An unnamed member becomes an empty text, since strcmp must not be given null.
            const char* kind = timelineMap->name != nullptr ? timelineMap->name : "";
            if (strcmp(kind, "color") == 0) {
                if (!ar->NonEmpty(timelineMap, kind)) return false;
                ColorTimeline* t = ColorTimeline_Create(timelineMap->size);
                // Handed over before the first frame is read: the early returns below release
                // nothing themselves, so the animation has to hold the timeline by then.
                ar->Add(t);
                t->index = slotIndex;
                int32_t i = 0;
                for (Json* frame = timelineMap->child; frame != nullptr; frame = frame->next, ++i) {
                    const char* color;
                    if (!read->RequireString(frame, "color", &color)) return false;
                    float r, g, b, a;
                    SkeletonJson_ReadColor(color, &r, &g, &b, &a);
                    ColorTimeline_SetFrame(t, i, Json_GetFloat(frame, "time", 0.0f), r, g, b, a);
                    if (!ReadCurve(read, frame, t, i)) return false;
                }
                ar->Done(t);
            } else if (strcmp(kind, "attachment") == 0) {
                if (!ar->NonEmpty(timelineMap, kind)) return false;
                AttachmentTimeline* t = AttachmentTimeline_Create(timelineMap->size);
                ar->Add(t);
                t->slotIndex = slotIndex;
                int32_t i = 0;
                for (Json* frame = timelineMap->child; frame != nullptr; frame = frame->next, ++i) {
                    Json* name;
                    // This asks only that the key is present, not that its value is a string, and
                    // passes valueString on as it stands. Attachment frames switch from one name
                    // to another, so no curve is read for them.
                    if (!read->RequireItem(frame, "name", &name)) return false;
                    AttachmentTimeline_SetFrame(t, i, Json_GetFloat(frame, "time", 0.0f), name->valueString);
                }
                ar->Done(t);
            } else {
                return read->Fail("Invalid timeline type for a slot: ", kind);
            }
        }
    }
    return true;
}

// Same walk as for slots, with the bone name first and the timeline kind below it. A rotate frame
// holds one angle, while translate, scale and shear frames each hold an x and y pair and share one
// branch.
bool ReadBoneTimelines(AnimationRead* ar, Json* bones) {
    SkeletonRead* read = ar->read;
    for (Json* boneMap = bones != nullptr ? bones->child : nullptr; boneMap != nullptr; boneMap = boneMap->next) {
        const int32_t boneIndex = SkeletonData_FindBoneIndex(read->data, boneMap->name);
        if (boneIndex == -1) return read->Fail("Bone not found: ", boneMap->name);
        for (Json* timelineMap = boneMap->child; timelineMap != nullptr; timelineMap = timelineMap->next) {
            const char* kind = timelineMap->name != nullptr ? timelineMap->name : "";
            if (strcmp(kind, "rotate") == 0) {
                if (!ar->NonEmpty(timelineMap, kind)) return false;
                RotateTimeline* t = RotateTimeline_Create(timelineMap->size);
                ar->Add(t);
                t->index = boneIndex;
                int32_t i = 0;
                for (Json* frame = timelineMap->child; frame != nullptr; frame = frame->next, ++i) {
                    // Angles are not lengths, so the reader's scale does not touch them.
                    RotateTimeline_SetFrame(t, i, Json_GetFloat(frame, "time", 0.0f),
                                            Json_GetFloat(frame, "angle", 0.0f));
                    if (!ReadCurve(read, frame, t, i)) return false;
                }
                ar->Done(t);
            } else if (strcmp(kind, "translate") == 0 || strcmp(kind, "scale") == 0 || strcmp(kind, "shear") == 0) {
                if (!ar->NonEmpty(timelineMap, kind)) return false;
                KeyedTimeline* t;
                // Only translation is a length and takes the reader's scale. With a scale of 0.5,
                // a translate x of 20 is stored as 10, while a scale x of 2 stays 2.
                float factor = 1.0f;
                if (strcmp(kind, "scale") == 0) {
                    t = ScaleTimeline_Create(timelineMap->size);
                } else if (strcmp(kind, "shear") == 0) {
                    t = ShearTimeline_Create(timelineMap->size);
                } else {
                    t = TranslateTimeline_Create(timelineMap->size);
                    factor = read->scale;
                }
                ar->Add(t);
                t->index = boneIndex;
                int32_t i = 0;
                for (Json* frame = timelineMap->child; frame != nullptr; frame = frame->next, ++i) {
                    // The three kinds have the same frame layout, so this one setter fills
                    // whichever timeline was created above.
                    TranslateTimeline_SetFrame(t, i, Json_GetFloat(frame, "time", 0.0f),
                                               Json_GetFloat(frame, "x", 0.0f) * factor,
                                               Json_GetFloat(frame, "y", 0.0f) * factor);
                    if (!ReadCurve(read, frame, t, i)) return false;
                }
                ar->Done(t);
            } else {
                return read->Fail("Invalid timeline type for a bone: ", kind);
            }
        }
    }
    return true;
}

// Position of the named constraint, 0 when the name is unknown; a timeline
// for a kind of constraint the skeleton has none of is refused.
template <class T>
bool ConstraintIndex(SkeletonRead* read, T* const* items, int32_t count, const char* name, const char* kind,
                     int32_t* index) {
    *index = 0;
    // The first match wins when names repeat. A null name matches nothing and so ends up with
    // position 0, like an unknown one.
    for (int32_t i = 0; i < count; ++i)
        if (name != nullptr && strcmp(items[i]->name, name) == 0) {
            *index = i;
            return true;
        }
    // With at least one item, position 0 exists, so the index handed back on success is always
    // inside the array. With none, kind serves as the first half of the error text.
    return count > 0 || read->Fail(kind, name);
}

// These sections have one level less than slots and bones: the frames lie directly under the
// constraint's name. Each entry is therefore one timeline, which is why SkeletonJson_ReadAnimation
// adds the size of these sections and not their NestedCount.
bool ReadConstraintTimelines(AnimationRead* ar, Json* ik, Json* transform) {
    SkeletonRead* read = ar->read;
    const SkeletonData* data = read->data;
    for (Json* map = ik != nullptr ? ik->child : nullptr; map != nullptr; map = map->next) {
        int32_t index;
        if (!ConstraintIndex(read, data->ikConstraints, data->ikConstraintsCount, map->name,
                             "IK constraint not found: ", &index))
            return false;
        if (!ar->NonEmpty(map, map->name)) return false;
        IkConstraintTimeline* t = IkConstraintTimeline_Create(map->size);
        ar->Add(t);
        t->index = index;
        int32_t i = 0;
        for (Json* frame = map->child; frame != nullptr; frame = frame->next, ++i) {
            // The bend flag is turned into a direction of 1 or -1. A frame that leaves out both
            // keys gets full mix and a positive bend.
            IkConstraintTimeline_SetFrame(t, i, Json_GetFloat(frame, "time", 0.0f), Json_GetFloat(frame, "mix", 1.0f),
                                          Json_GetInt(frame, "bendPositive", 1) ? 1 : -1);
            if (!ReadCurve(read, frame, t, i)) return false;
        }
        ar->Done(t);
    }
    for (Json* map = transform != nullptr ? transform->child : nullptr; map != nullptr; map = map->next) {
        int32_t index;
        if (!ConstraintIndex(read, data->transformConstraints, data->transformConstraintsCount, map->name,
                             "Transform constraint not found: ", &index))
            return false;
        if (!ar->NonEmpty(map, map->name)) return false;
        TransformConstraintTimeline* t = TransformConstraintTimeline_Create(map->size);
        ar->Add(t);
        t->index = index;
        int32_t i = 0;
        for (Json* frame = map->child; frame != nullptr; frame = frame->next, ++i) {
            // Each of the four mixes defaults to 1 on its own, so a frame with only "scaleMix":
            // 0.5 still has the other three at full strength.
            TransformConstraintTimeline_SetFrame(
                t, i, Json_GetFloat(frame, "time", 0.0f), Json_GetFloat(frame, "rotateMix", 1.0f),
                Json_GetFloat(frame, "translateMix", 1.0f), Json_GetFloat(frame, "scaleMix", 1.0f),
                Json_GetFloat(frame, "shearMix", 1.0f));
            if (!ReadCurve(read, frame, t, i)) return false;
        }
        ar->Done(t);
    }
    return true;
}

// Constraint name, then timeline kind, then frames. Unlike the IK and transform readers, this one
// refuses a name it cannot find even when other path constraints exist.
bool ReadPathTimelines(AnimationRead* ar, Json* paths) {
    SkeletonRead* read = ar->read;
    const SkeletonData* data = read->data;
    for (Json* constraintMap = paths != nullptr ? paths->child : nullptr; constraintMap != nullptr;
         constraintMap = constraintMap->next) {
        PathConstraintData* c = SkeletonData_FindPathConstraint(data, constraintMap->name);
        if (c == nullptr) return read->Fail("Path constraint not found: ", constraintMap->name);
        // The lookup gives a pointer but the timeline stores a position. The search has no end
        // test and relies on c being one of data->pathConstraints.
        int32_t index = 0;
        while (data->pathConstraints[index] != c) ++index;
        for (Json* timelineMap = constraintMap->child; timelineMap != nullptr; timelineMap = timelineMap->next) {
            const char* kind = timelineMap->name != nullptr ? timelineMap->name : "";
            const bool position = strcmp(kind, "position") == 0;
            const bool spacing = strcmp(kind, "spacing") == 0;
            const bool mix = strcmp(kind, "mix") == 0;
            // Other kinds are passed over here, where slots and bones would fail. They were still
            // counted by NestedCount, which merely leaves places in the animation unused.
            if (!position && !spacing && !mix) continue;
            if (!ar->NonEmpty(timelineMap, kind)) return false;
            KeyedTimeline* t = position ? PathConstraintPositionTimeline_Create(timelineMap->size)
                               : spacing ? PathConstraintSpacingTimeline_Create(timelineMap->size)
                                         : PathConstraintMixTimeline_Create(timelineMap->size);
            ar->Add(t);
            t->index = index;
            // Whether the value is a length depends on the constraint's mode: position only when
            // fixed, spacing when length or fixed. With a scale of 0.5, a fixed position of 100
            // becomes 50; in another mode it stays 100. Mix values are never scaled.
            float factor = 1.0f;
            if (position && c->positionMode == POSITION_FIXED) factor = read->scale;
            if (spacing && (c->spacingMode == SPACING_LENGTH || c->spacingMode == SPACING_FIXED))
                factor = read->scale;
            int32_t i = 0;
            for (Json* frame = timelineMap->child; frame != nullptr; frame = frame->next, ++i) {
                const float time = Json_GetFloat(frame, "time", 0.0f);
                if (position)
                    PathConstraintPositionTimeline_SetFrame(t, i, time, Json_GetFloat(frame, "position", 0.0f) * factor);
                else if (spacing)
                    PathConstraintSpacingTimeline_SetFrame(t, i, time, Json_GetFloat(frame, "spacing", 0.0f) * factor);
                else
                    PathConstraintMixTimeline_SetFrame(t, i, time, Json_GetFloat(frame, "rotateMix", 1.0f),
                                                       Json_GetFloat(frame, "translateMix", 1.0f));
                if (!ReadCurve(read, frame, t, i)) return false;
            }
            ar->Done(t);
        }
    }
    return true;
}

// Goes down three names, skin, slot and attachment, before it reaches the frames. Each name must
// lead to something that exists, so the skins and their attachments have to be in the data before
// animations are read.
bool ReadDeformTimelines(AnimationRead* ar, Json* deform) {
    SkeletonRead* read = ar->read;
    for (Json* skinMap = deform != nullptr ? deform->child : nullptr; skinMap != nullptr; skinMap = skinMap->next) {
        Skin* skin = SkeletonData_FindSkin(read->data, skinMap->name);
        if (skin == nullptr) return read->Fail("Skin not found: ", skinMap->name);
        for (Json* slotMap = skinMap->child; slotMap != nullptr; slotMap = slotMap->next) {
            const int32_t slotIndex = SkeletonData_FindSlotIndex(read->data, slotMap->name);
            if (slotIndex == -1) return read->Fail("Slot not found: ", slotMap->name);
            for (Json* timelineMap = slotMap->child; timelineMap != nullptr; timelineMap = timelineMap->next) {
                Attachment* found = Skin_GetAttachment(skin, slotIndex, timelineMap->name);
                if (found == nullptr) return read->Fail("Attachment not found: ", timelineMap->name);
                // The cast to VertexAttachment below is valid only because of this test.
                if (!Attachment_IsVertex(found)) return read->Fail("Attachment cannot be deformed: ", timelineMap->name);
                if (!ar->NonEmpty(timelineMap, timelineMap->name)) return false;
                auto* attachment = static_cast<VertexAttachment*>(found);
                const bool weighted = attachment->bones != nullptr;
                // Weighted attachments store their vertices in groups of three floats, of which
                // two can be deformed: a verticesCount of 12 gives a length of 8. Without bones,
                // each float is deformed and the count is used as it is.
                const int32_t deformLength = weighted ? attachment->verticesCount / 3 * 2 : attachment->verticesCount;
                DeformTimeline* t = DeformTimeline_Create(timelineMap->size, deformLength);
                ar->Add(t);
                t->slotIndex = slotIndex;
                t->attachment = attachment;
                // One working buffer serves every frame of this timeline. It has at least one
                // element, so a length of zero never asks for an empty array.
                float* scratch = SKEL_NEW_ARRAY(float, deformLength > 0 ? deformLength : 1);
                // From here to the release of scratch, errors are kept in this flag instead of
                // returning, so that the buffer is freed on each path.
                bool ok = true;
                int32_t i = 0;
                for (Json* frame = timelineMap->child; frame != nullptr && ok; frame = frame->next, ++i) {
                    Json* vertices = Json_GetItem(frame, "vertices");
                    // Clears what the previous frame left. A frame may list only part of the
                    // range, and the floats outside it must count as no change.
                    memset(scratch, 0, sizeof(float) * static_cast<size_t>(deformLength));
                    // A frame without vertices means the undeformed shape. Unweighted frames hold
                    // full positions, so they take the attachment's own vertices; weighted frames
                    // hold offsets, so the zeros already there are right.
                    if (vertices == nullptr) {
                        if (!weighted && deformLength > 0)
                            memcpy(scratch, attachment->vertices, sizeof(float) * static_cast<size_t>(deformLength));
                    } else {
                        const int32_t start = Json_GetInt(frame, "offset", 0);
                        // Checks the start first and then the room left after it, so no sum can
                        // overflow. With a length of 8 and an offset of 6, two values fit and
                        // three are refused; an offset of 8 allows only an empty list.
                        if (start < 0 || start > deformLength || vertices->size > deformLength - start) {
                            ok = read->Fail("Invalid deform vertices: ", timelineMap->name);
                            break;
                        }
                        // The offset counts floats, not points: an offset of 2 with two values
                        // fills scratch[2] and scratch[3].
                        int32_t v = start;
                        for (Json* value = vertices->child; value != nullptr; value = value->next, ++v)
                            scratch[v] = value->valueFloat * read->scale;
                        // The listed values are differences from the attachment's vertices, so
                        // adding those gives full positions. Only the differences are multiplied
                        // by the scale here; the vertices are added as stored.
                        if (!weighted)
                            for (int32_t k = 0; k < deformLength; ++k) scratch[k] += attachment->vertices[k];
                    }
                    DeformTimeline_SetFrame(t, i, Json_GetFloat(frame, "time", 0.0f), scratch);
                    ok = ReadCurve(read, frame, t, i);
                }
                SKEL_FREE(scratch);
                if (!ok) return false;
                ar->Done(t);
            }
        }
    }
    return true;
}

// Turns each frame's list of moved slots into a complete order, in which order[place] is the index
// of the slot drawn at that place. The section is optional, but it must have frames when it is
// there.
bool ReadDrawOrderTimeline(AnimationRead* ar, Json* drawOrder) {
    if (drawOrder == nullptr) return true;
    SkeletonRead* read = ar->read;
    const int32_t slotsCount = read->data->slotsCount;
    if (!ar->NonEmpty(drawOrder, "drawOrder")) return false;
    DrawOrderTimeline* t = DrawOrderTimeline_Create(drawOrder->size, slotsCount);
    ar->Add(t);
    int32_t* order = SKEL_NEW_ARRAY(int32_t, slotsCount > 0 ? slotsCount : 1);
    // Slots that no entry mentions, collected in increasing index order.
    int32_t* unchanged = SKEL_NEW_ARRAY(int32_t, slotsCount > 0 ? slotsCount : 1);
    bool ok = true;
    int32_t i = 0;
    for (Json* frame = drawOrder->child; frame != nullptr && ok; frame = frame->next, ++i) {
        const float time = Json_GetFloat(frame, "time", 0.0f);
        Json* offsets = Json_GetItem(frame, "offsets");
        if (offsets == nullptr) {
            // A frame without offsets carries no order of its own. The continue still steps i, so
            // the later frames keep their positions.
            DrawOrderTimeline_SetFrame(t, i, time, nullptr);
            continue;
        }
        // -1 marks a place that is still free.
        for (int32_t k = 0; k < slotsCount; ++k) order[k] = -1;
        int32_t setupIndex = 0, unchangedIndex = 0;
        for (Json* entry = offsets->child; entry != nullptr && ok; entry = entry->next) {
            const char* slotName = Json_GetString(entry, "slot", nullptr);
            const int32_t slotIndex = SkeletonData_FindSlotIndex(read->data, slotName);
            if (slotIndex == -1) {
                ok = read->Fail("Slot not found: ", slotName);
                break;
            }
            // Offsets come in increasing slot order and move each slot to a
            // free place inside the order.
            if (slotIndex < setupIndex) {
                // setupIndex has already moved past the last slot handled, so a smaller index
                // means the list is out of order or names a slot twice.
                ok = read->Fail("Invalid draw order offsets: ", slotName);
                break;
            }
            while (setupIndex != slotIndex) unchanged[unchangedIndex++] = setupIndex++;
            // The sum is made in 64 bits so that an extreme offset cannot wrap back into the valid
            // range. The test on order[target] then refuses a second slot sent to the same place.
            const int64_t target = static_cast<int64_t>(setupIndex) + Json_GetInt(entry, "offset", 0);
            if (target < 0 || target >= slotsCount || order[target] != -1) {
                ok = read->Fail("Invalid draw order offsets: ", slotName);
                break;
            }
            // The step past this slot keeps it out of the unchanged list.
            order[target] = setupIndex++;
        }
        if (!ok) break;
        while (setupIndex < slotsCount) unchanged[unchangedIndex++] = setupIndex++;
        // Fills the free places from the end with the unmoved slots, also from the end, which
        // keeps their relative order. Each moved slot took one place, so the numbers match. With
        // four slots and slot 1 moved by 2, unchanged is 0, 2, 3 and place 3 holds slot 1; the
        // result is 0, 2, 3, 1.
        for (int32_t k = slotsCount - 1; k >= 0; --k)
            if (order[k] == -1) order[k] = unchanged[--unchangedIndex];
        DrawOrderTimeline_SetFrame(t, i, time, order);
    }
    SKEL_FREE(order);
    SKEL_FREE(unchanged);
    // Reached on failure too, after both buffers are released; the duration is raised only by a
    // completely filled timeline.
    if (ok) ar->Done(t);
    return ok;
}

// The section is a plain list of frames, giving one timeline for the whole animation. Each frame
// must name an event the skeleton data defines.
bool ReadEventTimeline(AnimationRead* ar, Json* events) {
    if (events == nullptr) return true;
    SkeletonRead* read = ar->read;
    if (!ar->NonEmpty(events, "events")) return false;
    EventTimeline* t = EventTimeline_Create(events->size);
    ar->Add(t);
    int32_t i = 0;
    for (Json* frame = events->child; frame != nullptr; frame = frame->next, ++i) {
        const char* name = Json_GetString(frame, "name", nullptr);
        EventData* data = SkeletonData_FindEvent(read->data, name);
        if (data == nullptr) return read->Fail("Event not found: ", name);
        // No return lies between this creation and EventTimeline_SetFrame, so an event is never
        // left without a holder.
        Event* e = Event_Create(data, Json_GetFloat(frame, "time", 0.0f));
        // A frame need only state what differs: the integer, float and string each fall back to
        // the value in the event's data.
        e->intValue = Json_GetInt(frame, "int", data->intValue);
        e->floatValue = Json_GetFloat(frame, "float", data->floatValue);
        e->stringValue = SkeletalRuntime_CopyText(Json_GetString(frame, "string", data->stringValue));
        EventTimeline_SetFrame(t, i, e);
    }
    ar->Done(t);
    return true;
}

}  // namespace

// Counts the timelines, creates the animation with that many places and then runs the section
// readers. The animation goes to the caller before anything is read into it, so after a failed
// read *out may hold a partly filled one.
bool SkeletonJson_ReadAnimation(SkeletonRead* read, Json* map, Animation** out) {
    Json* bones = Json_GetItem(map, "bones");
    Json* slots = Json_GetItem(map, "slots");
    Json* ik = Json_GetItem(map, "ik");
    Json* transform = Json_GetItem(map, "transform");
    Json* paths = Json_GetItem(map, "paths");
    Json* deform = Json_GetItem(map, "deform");
    Json* drawOrder = Json_GetItem(map, "drawOrder");
    Json* events = Json_GetItem(map, "events");

    // Bones, slots and paths have one timeline per inner member, IK and transform one per entry,
    // deform one per attachment a level deeper, and events and draw order one each. Two bones with
    // 2 and 1 timelines, one IK entry and an events list make 3 + 1 + 1 = 5.
    int64_t count = NestedCount(bones) + NestedCount(slots) + NestedCount(paths);
    if (ik != nullptr) count += ik->size;
    if (transform != nullptr) count += transform->size;
    for (Json* skin = deform != nullptr ? deform->child : nullptr; skin != nullptr; skin = skin->next)
        count += NestedCount(skin);
    if (events != nullptr) ++count;
    if (drawOrder != nullptr) ++count;
    // Checked before the casts to int32_t below; *out is not written when this fails.
    if (count > INT32_MAX) return read->Fail("Too many timelines: ", map->name);

    Animation* animation = Animation_Create(map->name, static_cast<int32_t>(count));
    *out = animation;
    AnimationRead ar{read, animation, static_cast<int32_t>(count)};
    // The chain stops at the first section that fails, so later sections cannot replace its error.
    return ReadSlotTimelines(&ar, slots) && ReadBoneTimelines(&ar, bones) &&
           ReadConstraintTimelines(&ar, ik, transform) && ReadPathTimelines(&ar, paths) &&
           ReadDeformTimelines(&ar, deform) && ReadDrawOrderTimeline(&ar, drawOrder) && ReadEventTimeline(&ar, events);
}
