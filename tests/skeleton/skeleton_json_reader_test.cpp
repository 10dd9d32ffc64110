/*
 * Feeds skeleton JSON texts to a SkeletonReader and checks either the SkeletonData that comes back
 * or the error text left after a refused read. One large text, kFull, is read twice, at the normal
 * scale and at scale 2, so changing a number in it can affect the expectations of both tests. The
 * smaller tests each use a short text for one rule: defaults, weighted vertices, late parents,
 * draw order or messages. Attachments are fetched by slot index and key, and timelines by
 * position, then cast statically to the expected kind, so a cast is right only while the text
 * keeps that order and those types.
 */
#include <gtest/gtest.h>

#include <string>

#include "skeleton/animation/animation.h"
#include "skeleton/attachments/attachment.h"
#include "skeleton/data/skeleton_data.h"
#include "skeleton/json/skeleton_json_read.h"
#include "skeleton_test_support.h"

namespace {

// A skeleton with every section: two bones, three slots, constraints, a
// default and a second skin with each attachment kind, events and an
// animation touching every timeline kind.
const char kFull[] = R"({
  "skeleton": {"hash": "h1", "spine": "3.5.51", "width": 100, "height": 200},
  "bones": [
    {"name": "root", "length": 10, "x": 1, "y": 2},
    {"name": "arm", "parent": "root", "length": 20, "x": 3, "y": 4, "rotation": 30,
     "scaleX": 2, "scaleY": 3, "shearX": 5, "shearY": 6, "inheritRotation": false, "inheritScale": 0}
  ],
  "slots": [
    {"name": "s0", "bone": "root", "attachment": "head", "color": "ff000080", "blend": "additive"},
    {"name": "s1", "bone": "arm", "attachment": "box", "blend": "Additive"},
    {"name": "s2", "bone": "arm", "attachment": null}
  ],
  "ik": [{"name": "ik1", "bones": ["arm"], "target": "root", "bendPositive": false, "mix": 0.5}],
  "transform": [{"name": "t1", "bones": ["arm"], "target": "root", "x": 7, "y": 8, "rotation": 9, "scaleMix": 0.25}],
  "path": [{"name": "p1", "bones": ["arm"], "target": "s2", "positionMode": "fixed", "spacingMode": "percent",
            "rotateMode": "chainScale", "position": 11, "spacing": 12, "rotation": 13}],
  "skins": {
    "default": {
      "s0": {"head": {"x": 1, "y": 2, "width": 64, "height": 32, "rotation": 90}},
      "s1": {"box": {"type": "boundingbox", "vertexCount": 3, "vertices": [0, 0, 10, 0, 0, 10]}},
      "s2": {
        "curve": {"type": "path", "vertexCount": 6, "vertices": [0,0, 1,1, 2,2, 3,3, 4,4, 5,5],
                  "lengths": [7, 8], "closed": true},
        "mesh": {"type": "mesh", "path": "skin", "uvs": [0,0, 1,0, 0,1], "triangles": [0,1,2],
                 "vertices": [0,0, 10,0, 0,10], "hull": 3, "edges": [0,2,2,4]},
        "linked": {"type": "linkedmesh", "parent": "mesh", "path": "head", "deform": false}
      }
    },
    "other": {
      "s0": {"head": {"name": "body", "path": "body", "color": "00ff00ff"}},
      "unknown": {"lost": {"path": "head"}}
    }
  },
  "events": {"hit": {"int": 3, "float": 1.5, "string": "ouch"}, "plain": {}},
  "animations": {
    "walk": {
      "slots": {"s0": {"color": [{"time": 0, "color": "ffffffff"}, {"time": 1, "color": "00000000"}],
                       "attachment": [{"time": 0.5, "name": null}]}},
      "bones": {"arm": {"rotate": [{"time": 0, "angle": 10, "curve": "stepped"}, {"time": 2, "angle": 20}],
                        "translate": [{"time": 0, "x": 1, "y": 2, "curve": [0.25, 0, 0.75, 1]}, {"time": 1}],
                        "scale": [{"time": 0.25, "x": 2}], "shear": [{"time": 0.75, "y": 3}]}},
      "ik": {"ik1": [{"time": 0, "mix": 0.5, "bendPositive": false}]},
      "transform": {"t1": [{"time": 0.1}]},
      "paths": {"p1": {"position": [{"time": 0, "position": 4}], "spacing": [{"time": 0, "spacing": 5}],
                       "mix": [{"time": 3}], "ignored": [{"time": 9}]}},
      "deform": {"default": {"s2": {"mesh": [{"time": 0}, {"time": 1, "offset": 2, "vertices": [1, 1]}]}}},
      "drawOrder": [{"time": 0, "offsets": [{"slot": "s1", "offset": 1}]}, {"time": 4}],
      "events": [{"time": 0.5, "name": "hit"}, {"time": 0.6, "name": "hit", "int": 7, "string": "again"}]
    },
    "idle": {}
  }
})";

// Follows kFull section by section, in the order of the text. The ASSERT lines on counts and
// pointers guard the indexing and dereferencing after them: a short array or a null pointer ends
// the test there instead of crashing the whole test program.
TEST(SkeletonJsonReader, ReadsEverySection) {
    SkeletonReader reader;
    SkeletonData* d = reader.Read(kFull);
    ASSERT_NE(d, nullptr) << reader.Error();
    EXPECT_STREQ(d->hash, "h1");
    EXPECT_STREQ(d->version, "3.5.51");
    EXPECT_EQ(d->width, 100.0f);

    ASSERT_EQ(d->bonesCount, 2);
    const BoneData* arm = d->bones[1];
    EXPECT_EQ(arm->parent, d->bones[0]);
    EXPECT_EQ(arm->index, 1);
    EXPECT_EQ(arm->rotation, 30.0f);
    EXPECT_EQ(arm->scaleY, 3.0f);
    EXPECT_EQ(arm->shearY, 6.0f);
    // The text writes one flag as false and the other as the number 0, and both must read as off.
    // The root bone gives neither flag, so its 1 shows that a missing flag means on.
    EXPECT_EQ(arm->inheritRotation, 0);
    EXPECT_EQ(arm->inheritScale, 0);
    EXPECT_EQ(d->bones[0]->inheritScale, 1);

    ASSERT_EQ(d->slotsCount, 3);
    EXPECT_STREQ(d->slots[0]->attachmentName, "head");
    // The colour "ff000080" is four pairs of hex digits: ff is 255 / 255 = 1, the two 00 pairs are
    // 0, and 80 is 128, giving an alpha of 128 / 255.
    EXPECT_FLOAT_EQ(d->slots[0]->r, 1.0f);
    EXPECT_FLOAT_EQ(d->slots[0]->g, 0.0f);
    EXPECT_FLOAT_EQ(d->slots[0]->a, 128.0f / 255.0f);
    EXPECT_EQ(d->slots[0]->blendMode, BLEND_ADDITIVE);
    EXPECT_EQ(d->slots[1]->blendMode, BLEND_NORMAL);  // values compare exactly
    // A null attachment is accepted and leaves the name null, so code that uses a slot's
    // attachmentName has to expect a null pointer.
    EXPECT_EQ(d->slots[2]->attachmentName, nullptr);

    ASSERT_EQ(d->ikConstraintsCount, 1);
    // The bend is kept as a sign, not as a flag: "bendPositive": false becomes -1.
    EXPECT_EQ(d->ikConstraints[0]->bendDirection, -1);
    EXPECT_EQ(d->ikConstraints[0]->mix, 0.5f);
    ASSERT_EQ(d->transformConstraintsCount, 1);
    const TransformConstraintData* t = d->transformConstraints[0];
    EXPECT_EQ(t->offsetX, 7.0f);
    EXPECT_EQ(t->offsetRotation, 9.0f);
    EXPECT_EQ(t->scaleMix, 0.25f);
    // The text sets only scaleMix, to 0.25. A mix that is not written counts as full, 1, and not
    // as 0.
    EXPECT_EQ(t->rotateMix, 1.0f);
    ASSERT_EQ(d->pathConstraintsCount, 1);
    const PathConstraintData* p = d->pathConstraints[0];
    // A path constraint's target is a slot, here s2 at index 2, while the ik and transform
    // constraints in the same text name a bone as their target.
    EXPECT_EQ(p->target, d->slots[2]);
    EXPECT_EQ(p->positionMode, POSITION_FIXED);
    EXPECT_EQ(p->spacingMode, SPACING_PERCENT);
    EXPECT_EQ(p->rotateMode, ROTATE_CHAIN_SCALE);

    ASSERT_EQ(d->skinsCount, 2);
    ASSERT_NE(d->defaultSkin, nullptr);
    // The lookup takes the slot's index and the attachment's key within the skin. Index 0 is s0, 1
    // is s1 and 2 is s2, in the order of the "slots" section.
    auto* head = static_cast<RegionAttachment*>(Skin_GetAttachment(d->defaultSkin, 0, "head"));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->type, ATTACHMENT_REGION);
    EXPECT_STREQ(head->path, "head");
    EXPECT_EQ(head->rotation, 90.0f);
    auto* box = static_cast<BoundingBoxAttachment*>(Skin_GetAttachment(d->defaultSkin, 1, "box"));
    ASSERT_NE(box, nullptr);
    // The length counts numbers, not points: 3 vertices with an x and a y each make 6.
    EXPECT_EQ(box->worldVerticesLength, 6);
    auto* curve = static_cast<PathAttachment*>(Skin_GetAttachment(d->defaultSkin, 2, "curve"));
    ASSERT_NE(curve, nullptr);
    // Six vertices have room for these two lengths. The error cases further down show the limit:
    // three vertices with two lengths are refused.
    EXPECT_EQ(curve->lengthsLength, 2);
    EXPECT_EQ(curve->closed, 1);
    // The text does not mention constant speed, so this is the default, which is on.
    EXPECT_EQ(curve->constantSpeed, 1);
    auto* mesh = static_cast<MeshAttachment*>(Skin_GetAttachment(d->defaultSkin, 2, "mesh"));
    ASSERT_NE(mesh, nullptr);
    // Triangles and edges are counted in single numbers as they stand in the text: one triangle is
    // 3 indices, and the edge list 0, 2, 2, 4 counts as 4. The hull number is kept as written.
    EXPECT_EQ(mesh->trianglesCount, 3);
    EXPECT_EQ(mesh->worldVerticesLength, 6);
    EXPECT_EQ(mesh->hullLength, 3);
    EXPECT_EQ(mesh->edgesCount, 4);
    auto* linked = static_cast<MeshAttachment*>(Skin_GetAttachment(d->defaultSkin, 2, "linked"));
    ASSERT_NE(linked, nullptr);
    // A linked mesh has no type of its own once it is read: it becomes an ordinary mesh with
    // parentMesh set. Comparing the pointers shows that it uses the parent's vertex array itself
    // and not a copy, so a change to that array is seen by both meshes, and only one of them may
    // free it.
    EXPECT_EQ(linked->type, ATTACHMENT_MESH);
    EXPECT_EQ(linked->parentMesh, mesh);
    EXPECT_EQ(linked->vertices, mesh->vertices);
    EXPECT_EQ(linked->inheritDeform, 0);
    // Its own region (head, at the page's top-left) maps the shared uvs.
    EXPECT_FLOAT_EQ(linked->uvs[2], 64.0f / 256);

    Skin* other = d->skins[1];
    // The entry's key is "head" but its "name" is "body". The skin files it under the key, while
    // the attachment itself carries the name.
    auto* renamed = static_cast<RegionAttachment*>(Skin_GetAttachment(other, 0, "head"));
    ASSERT_NE(renamed, nullptr);  // found by its key
    EXPECT_STREQ(renamed->name, "body");
    EXPECT_EQ(renamed->width, 32.0f);  // default size
    EXPECT_FLOAT_EQ(renamed->g, 1.0f);
    EXPECT_FLOAT_EQ(renamed->r, 0.0f);
    EXPECT_NE(Skin_GetAttachment(other, -1, "lost"), nullptr);  // an unknown slot keeps -1

    ASSERT_EQ(d->eventsCount, 2);
    EXPECT_EQ(d->events[0]->intValue, 3);
    EXPECT_STREQ(d->events[0]->stringValue, "ouch");
    // An event without a string keeps a null pointer, not an empty text.
    EXPECT_EQ(d->events[1]->stringValue, nullptr);

    ASSERT_EQ(d->animationsCount, 2);
    const Animation* walk = d->animations[0];
    EXPECT_STREQ(walk->name, "walk");
    // The "ignored" entry under "paths" makes no timeline, and its key at time 9 does not count
    // towards the duration. The 4 comes from the last draw order key, the latest of the keys that
    // are read.
    EXPECT_EQ(walk->timelinesCount, 14);
    EXPECT_EQ(walk->duration, 4.0f);
    EXPECT_EQ(d->animations[1]->timelinesCount, 0);
    EXPECT_EQ(d->animations[1]->duration, 0.0f);
    // Timelines in the order slots, bones, ik, transform, paths, deform, draw order, events.
    const TimelineType order[] = {TIMELINE_COLOR, TIMELINE_ATTACHMENT, TIMELINE_ROTATE, TIMELINE_TRANSLATE,
                                  TIMELINE_SCALE, TIMELINE_SHEAR, TIMELINE_IK_CONSTRAINT,
                                  TIMELINE_TRANSFORM_CONSTRAINT, TIMELINE_PATH_CONSTRAINT_POSITION,
                                  TIMELINE_PATH_CONSTRAINT_SPACING, TIMELINE_PATH_CONSTRAINT_MIX, TIMELINE_DEFORM,
                                  TIMELINE_DRAW_ORDER, TIMELINE_EVENT};
    // The casts below pick timelines by fixed positions: 2 is rotate, 3 translate, 11 deform, 12
    // draw order and 13 events. This check of the types is what makes those casts valid, so adding
    // a timeline to kFull means moving the later positions too.
    for (int i = 0; i < walk->timelinesCount; ++i) EXPECT_EQ(walk->timelines[i]->type, order[i]) << i;

    const auto* rotate = static_cast<const KeyedTimeline*>(walk->timelines[2]);
    // A curve belongs to the key that starts the stretch, so entry 0 describes the way from the
    // first key to the second.
    EXPECT_EQ(rotate->curves[0], CURVE_STEPPED);
    const auto* translate = static_cast<const KeyedTimeline*>(walk->timelines[3]);
    EXPECT_EQ(translate->curves[0], CURVE_BEZIER);
    // Each translate key takes three numbers: time, x and y. The second key therefore starts at
    // index 3 with its time, and index 4 is its x, which the text leaves out.
    EXPECT_EQ(translate->frames[4], 0.0f);  // x defaults to 0

    const auto* events = static_cast<const EventTimeline*>(walk->timelines[13]);
    ASSERT_EQ(events->framesCount, 2);
    // The first key gives only a time and a name, so it shows the values of the "hit" event. The
    // second replaces the int and the string but not the float, which stays at the event's 1.5.
    EXPECT_EQ(events->events[0]->intValue, 3);  // the event data's values by default
    EXPECT_STREQ(events->events[0]->stringValue, "ouch");
    EXPECT_EQ(events->events[1]->intValue, 7);
    EXPECT_STREQ(events->events[1]->stringValue, "again");
    EXPECT_EQ(events->events[1]->floatValue, 1.5f);

    const auto* deform = static_cast<const DeformTimeline*>(walk->timelines[11]);
    // The mesh's own vertices are 0, 0, 10, 0, 0, 10. The first key repeats them, as it has no
    // values. The second adds 1, 1 from index 2 on, which gives 0, 0, 11, 1, 0, 10; the numbers
    // outside the given range must still be the mesh's own.
    EXPECT_EQ(deform->frameVerticesCount, 6);
    EXPECT_EQ(deform->attachment, mesh);
    // No "vertices": the attachment's own; with an offset: the values added to them from there.
    EXPECT_EQ(deform->frameVertices[0][2], 10.0f);
    EXPECT_EQ(deform->frameVertices[1][2], 11.0f);
    EXPECT_EQ(deform->frameVertices[1][3], 1.0f);
    EXPECT_EQ(deform->frameVertices[1][5], 10.0f);

    const auto* drawOrder = static_cast<const DrawOrderTimeline*>(walk->timelines[12]);
    // An entry holds the slot drawn at that position. Moving s1 from place 1 by one leaves s0 at
    // place 0, puts s1 (slot 2's old place) at 2 and lets s2 move up to 1, so the list is 0, 2, 1.
    // A key without offsets keeps a null list, so a user of the timeline has to check for null.
    ASSERT_NE(drawOrder->drawOrders[0], nullptr);
    EXPECT_EQ(drawOrder->drawOrders[0][0], 0);
    EXPECT_EQ(drawOrder->drawOrders[0][1], 2);
    EXPECT_EQ(drawOrder->drawOrders[0][2], 1);
    EXPECT_EQ(drawOrder->drawOrders[1], nullptr);
}

TEST(SkeletonJsonReader, ScaleMultipliesPositionsAndLengthsOnly) {
    SkeletonReader reader;
    // The scale is set before the read because it is applied while the values are being read.
    reader.SetScale(2.0f);
    SkeletonData* d = reader.Read(kFull);
    ASSERT_NE(d, nullptr) << reader.Error();
    const BoneData* arm = d->bones[1];
    EXPECT_EQ(arm->length, 40.0f);
    EXPECT_EQ(arm->x, 6.0f);
    EXPECT_EQ(arm->y, 8.0f);
    EXPECT_EQ(arm->rotation, 30.0f);
    EXPECT_EQ(arm->scaleX, 2.0f);
    EXPECT_EQ(d->transformConstraints[0]->offsetX, 14.0f);
    EXPECT_EQ(d->transformConstraints[0]->offsetRotation, 9.0f);
    // Whether a path number is scaled depends on the constraint's mode: the fixed position 11
    // becomes 22, while the percent spacing 12 is a proportion and stays.
    EXPECT_EQ(d->pathConstraints[0]->position, 22.0f);  // fixed
    EXPECT_EQ(d->pathConstraints[0]->spacing, 12.0f);   // percent
    auto* head = static_cast<RegionAttachment*>(Skin_GetAttachment(d->defaultSkin, 0, "head"));
    EXPECT_EQ(head->x, 2.0f);
    // The size is scaled together with the position: 64 becomes 128 and x goes from 1 to 2.
    EXPECT_EQ(head->width, 128.0f);
    auto* curve = static_cast<PathAttachment*>(Skin_GetAttachment(d->defaultSkin, 2, "curve"));
    EXPECT_EQ(curve->lengths[1], 16.0f);
    EXPECT_EQ(curve->vertices[2], 2.0f);
    const Animation* walk = d->animations[0];
    const auto* translate = static_cast<const KeyedTimeline*>(walk->timelines[3]);
    // Index 0 is the key's time and index 1 its x, so the written 1 becomes 2. The scale timeline
    // has the same layout, but its x is a factor and keeps the 2 of the text.
    EXPECT_EQ(translate->frames[1], 2.0f);
    const auto* scale = static_cast<const KeyedTimeline*>(walk->timelines[4]);
    EXPECT_EQ(scale->frames[1], 2.0f);
    // The keys follow the modes of the constraint they animate: the fixed position 4 becomes 8,
    // and the percent spacing stays 5.
    const auto* position = static_cast<const KeyedTimeline*>(walk->timelines[8]);
    EXPECT_EQ(position->frames[1], 8.0f);
    const auto* spacing = static_cast<const KeyedTimeline*>(walk->timelines[9]);
    EXPECT_EQ(spacing->frames[1], 5.0f);
    const auto* deform = static_cast<const DeformTimeline*>(walk->timelines[11]);
    EXPECT_EQ(deform->frameVertices[1][2], 22.0f);  // 2 x 1 added to the scaled 20
}

TEST(SkeletonJsonReader, ColourTexts) {
    // The expected channels, where -1 stands for one that could not be read. A text that is too
    // short spoils all four channels, but a bad pair of digits spoils only its own: "ggffffff"
    // loses red alone, and in "0x112233" the "0x" is taken as the red pair, not as a prefix, so
    // 11, 22 and 33 are read as 17, 34 and 51.
    struct Case {
        const char* text;
        float r, g, b, a;
    };
    const Case cases[] = {
        {"ff000080", 1.0f, 0.0f, 0.0f, 128.0f / 255.0f},
        {"fff", -1.0f, -1.0f, -1.0f, -1.0f},
        {"ggffffff", -1.0f, 1.0f, 1.0f, 1.0f},
        {"FFFFFFFF", 1.0f, 1.0f, 1.0f, 1.0f},
        {"0x112233", -1.0f, 17.0f / 255.0f, 34.0f / 255.0f, 51.0f / 255.0f},
    };
    for (const Case& c : cases) {
        float r, g, b, a;
        SkeletonJson_ReadColor(c.text, &r, &g, &b, &a);
        EXPECT_FLOAT_EQ(r, c.r) << c.text;
        EXPECT_FLOAT_EQ(g, c.g) << c.text;
        EXPECT_FLOAT_EQ(b, c.b) << c.text;
        EXPECT_FLOAT_EQ(a, c.a) << c.text;
    }
}

TEST(SkeletonJsonReader, WeightedVertices) {
    SkeletonReader reader;
    reader.SetScale(2.0f);
    // Two plain vertices would need 4 numbers. Here there are 14, and a list whose length is not
    // twice the vertex count is read as weighted. Each vertex then gives its number of bones,
    // followed by bone index, x, y and weight for each bone: the first has one bone, the second
    // two.
    SkeletonData* d = reader.Read(R"({
      "bones": [{"name": "a"}, {"name": "b", "parent": "a"}],
      "slots": [{"name": "s", "bone": "a"}],
      "skins": {"default": {"s": {"box": {"type": "boundingbox", "vertexCount": 2,
                   "vertices": [1, 0, 1, 2, 0.5,  2, 0, 3, 4, 0.25, 1, 5, 6, 0.75]}}}},
      "animations": {"bend": {"deform": {"default": {"s": {"box": [{"time": 0, "vertices": [9]}]}}}}}
    })");
    ASSERT_NE(d, nullptr) << reader.Error();
    auto* box = static_cast<BoundingBoxAttachment*>(Skin_GetAttachment(d->defaultSkin, 0, "box"));
    ASSERT_NE(box, nullptr);
    // The list is split in two. The bones array keeps each vertex's bone count and the indices
    // after it, 1, 0 and 2, 0, 1, which makes 5. The vertices array keeps x, y and weight for each
    // influence, 3 x 3 = 9.
    EXPECT_EQ(box->bonesCount, 5);
    EXPECT_EQ(box->verticesCount, 9);  // three influences
    const int32_t bones[] = {1, 0, 2, 0, 1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(box->bones[i], bones[i]) << i;
    EXPECT_EQ(box->vertices[0], 2.0f);  // positions scaled
    EXPECT_EQ(box->vertices[2], 0.5f);  // weights not
    const auto* deform = static_cast<const DeformTimeline*>(d->animations[0]->timelines[0]);
    // A deform moves x and y of every influence but not its weight: three influences give 6
    // numbers. The one value in the text, 9, is scaled to 18, and the rest are filled with 0.
    EXPECT_EQ(deform->frameVerticesCount, 6);
    EXPECT_EQ(deform->frameVertices[0][0], 18.0f);
    EXPECT_EQ(deform->frameVertices[0][1], 0.0f);  // weighted: no setup vertices added
}

TEST(SkeletonJsonReader, LinkedMeshParentMayComeLater) {
    SkeletonReader reader;
    // The child in skin "early" names a parent in skin "late", which stands after it in the text.
    // The link can therefore only be made once the later skin has been read.
    SkeletonData* d = reader.Read(R"({
      "bones": [{"name": "root"}],
      "slots": [{"name": "s", "bone": "root"}],
      "skins": {
        "early": {"s": {"child": {"type": "linkedmesh", "parent": "late", "skin": "late", "path": "head"}}},
        "late": {"s": {"late": {"type": "mesh", "path": "skin", "uvs": [0,0,1,0,0,1], "triangles": [0,1,2],
                                 "vertices": [0,0,1,0,0,1]}}}
      }
    })");
    ASSERT_NE(d, nullptr) << reader.Error();
    auto* child = static_cast<MeshAttachment*>(Skin_GetAttachment(d->skins[0], 0, "child"));
    EXPECT_EQ(child->parentMesh, Skin_GetAttachment(d->skins[1], 0, "late"));
    // The text does not say "deform", so the child follows its parent's deforms; kFull covers the
    // case where it is switched off.
    EXPECT_EQ(child->inheritDeform, 1);
}

TEST(SkeletonJsonReader, AttachmentDefaults) {
    SkeletonReader reader;
    // The first entry is empty, so type, name and path all come from defaults: a region named
    // after its key. The second has a name that differs from its key.
    SkeletonData* d = reader.Read(R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}],
      "skins": {"default": {"s": {"head": {}, "key": {"name": "body"}}}}})");
    ASSERT_NE(d, nullptr) << reader.Error();
    auto* head = static_cast<RegionAttachment*>(Skin_GetAttachment(d->defaultSkin, 0, "head"));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->type, ATTACHMENT_REGION);
    EXPECT_STREQ(head->name, "head");
    // The region's size comes from the atlas, as the text gives none. It is separate from the
    // attachment's own width, which defaults to 32.
    EXPECT_EQ(head->regionWidth, 64);
    // Without "path" the region is looked up by the name, not the key.
    auto* named = static_cast<RegionAttachment*>(Skin_GetAttachment(d->defaultSkin, 0, "key"));
    ASSERT_NE(named, nullptr);
    EXPECT_STREQ(named->name, "body");
    EXPECT_STREQ(named->path, "body");
    EXPECT_EQ(named->regionWidth, 32);
}

// The skeleton section's texts are optional here: without them the data
// keeps none, rather than copying from nowhere.
TEST(SkeletonJsonReader, ASkeletonSectionWithoutItsTextsKeepsNone) {
    SkeletonReader reader;
    // The "bones" key has to be there, but its list may be empty: this text reads, while "{}" is
    // refused in the error cases below.
    SkeletonData* d = reader.Read(R"({"skeleton": {"width": 5}, "bones": []})");
    ASSERT_NE(d, nullptr) << reader.Error();
    EXPECT_EQ(d->hash, nullptr);
    EXPECT_EQ(d->version, nullptr);
    EXPECT_EQ(d->width, 5.0f);
}

// Each text breaks one rule; the read fails with the message and keeps nothing.
TEST(SkeletonJsonReader, ErrorsNameWhatIsWrong) {
    // Valid pieces for the cases to build on, so that the one broken part is what stops the read.
    // There are two bones, and two slots with s at place 0 and t at place 1; the draw order cases
    // rely on those places.
    const std::string bones = R"("bones": [{"name": "root"}, {"name": "arm", "parent": "root"}])";
    const std::string slots = R"("slots": [{"name": "s", "bone": "root"}, {"name": "t", "bone": "arm"}])";
    const std::string mesh =
        R"({"type": "mesh", "path": "skin", "uvs": [0,0,1,0,0,1], "triangles": [0,1,2], "vertices": [0,0,1,0,0,1]})";
    struct Case {
        std::string text;
        const char* error;
    };
    // Wraps an animation in a skeleton that is valid up to that point: slot s has the mesh m,
    // which can be deformed, and the region r, which cannot, and there is one event, e. The mesh
    // has 6 numbers, so a deform of 2 values from offset 5 would end at 7 and is refused.
    auto animation = [&](const std::string& body) {
        return "{" + bones + "," + slots + R"(, "skins": {"default": {"s": {"m": )" + mesh +
               R"(, "r": {"path": "head"}}}}, "events": {"e": {}}, "animations": {"a": )" + body + "}}";
    };
    // A syntax error quotes the text from where reading stopped: nothing is left after "{", and
    // "]}" after the stray comma. A linked mesh without a "skin" looks in the default skin, so the
    // message has no name when there is none. The path case without a target still reports its
    // bone, as bones are checked first. Draw order offsets must stay within the slots, come in
    // slot order and not share a place: s moved by 1 and t by 0 would both land on place 1.
    const Case cases[] = {
        {"{", "Invalid skeleton JSON: "},
        {"{\"bones\": [1,]}", "Invalid skeleton JSON: ]}"},
        {"{}", "Missing required key: bones"},
        {R"({"bones": [{"name": "a", "parent": "zz"}]})", "Parent bone not found: zz"},
        {R"({"bones": [{"parent": null}]})", "Missing required key: name"},
        {"{" + bones + R"(, "slots": [{"name": "s", "bone": "x"}]})", "Slot bone not found: x"},
        {"{" + bones + R"(, "ik": [{"name": "i", "bones": ["x"], "target": "root"}]})", "IK bone not found: x"},
        {"{" + bones + R"(, "ik": [{"name": "i", "bones": [], "target": "root"}]})", "IK constraint without bones: i"},
        {"{" + bones + R"(, "ik": [{"name": "i", "bones": ["arm"], "target": "y"}]})", "Target bone not found: y"},
        {"{" + bones + R"(, "transform": [{"name": "t", "bones": ["q"], "target": "root"}]})",
         "Transform bone not found: q"},
        {"{" + bones + "," + slots + R"(, "path": [{"name": "p", "bones": ["arm"], "target": "nope"}]})",
         "Target slot not found: nope"},
        {"{" + bones + R"(, "path": [{"name": "p", "bones": ["w"]}]})", "Path bone not found: w"},
        {"{" + bones + "," + slots + R"(, "skins": {"default": {"s": {"x": {"type": "sprite"}}}}})",
         "Unknown attachment type: sprite"},
        {"{" + bones + "," + slots + R"(, "skins": {"default": {"s": {"x": {"path": "missing"}}}}})",
         "Region not found: missing"},
        {"{" + bones + "," + slots + R"(, "skins": {"default": {"s": {"x": {"type": "linkedmesh", "parent": "m", "skin": "z", "path": "head"}}}}})",
         "Skin not found: z"},
        {"{" + bones + "," + slots + R"(, "skins": {"other": {"s": {"x": {"type": "linkedmesh", "parent": "m", "path": "head"}}}}})",
         "Skin not found: "},
        {"{" + bones + "," + slots + R"(, "skins": {"default": {"s": {"r": {"path": "head"}, "x": {"type": "linkedmesh", "parent": "r", "path": "head"}}}}})",
         "Parent mesh not found: r"},
        {"{" + bones + "," + slots + R"(, "skins": {"default": {"s": {"x": {"type": "mesh", "path": "head", "uvs": [0,0,1], "triangles": [], "vertices": [0,0,1]}}}}})",
         "Invalid mesh uvs: x"},
        {"{" + bones + "," + slots + R"(, "skins": {"default": {"s": {"x": {"type": "mesh", "path": "head", "uvs": [0,0,1,0,0,1], "triangles": [0,1,3], "vertices": [0,0,1,0,0,1]}}}}})",
         "Invalid mesh triangles: x"},
        {"{" + bones + "," + slots + R"(, "skins": {"default": {"s": {"x": {"type": "mesh", "path": "head", "uvs": [0,0,1,0,0,1], "triangles": [0,1], "vertices": [0,0,1,0,0,1]}}}}})",
         "Invalid mesh triangles: x"},
        {"{" + bones + "," + slots + R"(, "skins": {"default": {"s": {"x": {"type": "mesh", "path": "head", "uvs": [0,0,1,0,0,1], "vertices": [0,0,1,0,0,1]}}}}})",
         "Missing required key: triangles"},
        {"{" + bones + "," + slots + R"(, "skins": {"default": {"s": {"x": {"type": "boundingbox", "vertexCount": 1, "vertices": [1, 7, 0, 0, 1]}}}}})",
         "Invalid weighted vertices: x"},
        {"{" + bones + "," + slots + R"(, "skins": {"default": {"s": {"x": {"type": "boundingbox", "vertexCount": 2, "vertices": [1, 0, 0, 0, 1]}}}}})",
         "Invalid weighted vertices: x"},
        {"{" + bones + "," + slots + R"(, "skins": {"default": {"s": {"x": {"type": "boundingbox", "vertexCount": 1, "vertices": [2, 0, 0, 0, 1]}}}}})",
         "Invalid weighted vertices: x"},
        {"{" + bones + "," + slots + R"(, "skins": {"default": {"s": {"x": {"type": "boundingbox", "vertexCount": -1, "vertices": []}}}}})",
         "Invalid vertex count: x"},
        {"{" + bones + "," + slots + R"(, "skins": {"default": {"s": {"x": {"type": "boundingbox", "vertexCount": 1}}}}})",
         "Missing required key: vertices"},
        {"{" + bones + "," + slots + R"(, "skins": {"default": {"s": {"x": {"type": "path", "vertexCount": 3, "vertices": [0,0,0,0,0,0], "lengths": [1, 2]}}}}})",
         "Too many path lengths: x"},
        {"{" + bones + "," + slots + R"(, "skins": {"default": {"s": {"x": {"type": "path", "vertexCount": 3, "vertices": [0,0,0,0,0,0]}}}}})",
         "Missing required key: lengths"},
        {animation(R"({"slots": {"zz": {}}})"), "Slot not found: zz"},
        {animation(R"({"slots": {"s": {"scale": []}}})"), "Invalid timeline type for a slot: scale"},
        {animation(R"({"slots": {"s": {"color": [{"time": 0}]}}})"), "Missing required key: color"},
        {animation(R"({"slots": {"s": {"attachment": [{"time": 0}]}}})"), "Missing required key: name"},
        {animation(R"({"slots": {"s": {"color": []}}})"), "Timeline without frames: color"},
        {animation(R"({"bones": {"zz": {}}})"), "Bone not found: zz"},
        {animation(R"({"bones": {"arm": {"Rotate": [{"time": 0}]}}})"), "Invalid timeline type for a bone: Rotate"},
        {animation(R"({"bones": {"arm": {"rotate": [{"time": 0, "curve": [0, 1]}, {"time": 1}]}}})"),
         "Invalid curve: "},
        {animation(R"({"ik": {"nothing": [{"time": 0}]}})"), "IK constraint not found: nothing"},
        {animation(R"({"transform": {"nothing": [{"time": 0}]}})"), "Transform constraint not found: nothing"},
        {animation(R"({"paths": {"nothing": {}}})"), "Path constraint not found: nothing"},
        {animation(R"({"deform": {"zz": {}}})"), "Skin not found: zz"},
        {animation(R"({"deform": {"default": {"zz": {}}}})"), "Slot not found: zz"},
        {animation(R"({"deform": {"default": {"s": {"q": []}}}})"), "Attachment not found: q"},
        {animation(R"({"deform": {"default": {"s": {"r": [{"time": 0}]}}}})"), "Attachment cannot be deformed: r"},
        {animation(R"({"deform": {"default": {"s": {"m": [{"time": 0, "offset": 5, "vertices": [1, 2]}]}}}})"),
         "Invalid deform vertices: m"},
        {animation(R"({"deform": {"default": {"s": {"m": [{"time": 0, "offset": -1, "vertices": [1]}]}}}})"),
         "Invalid deform vertices: m"},
        {animation(R"({"drawOrder": [{"time": 0, "offsets": [{"slot": "zz", "offset": 1}]}]})"), "Slot not found: zz"},
        {animation(R"({"drawOrder": [{"time": 0, "offsets": [{"slot": "s", "offset": 5}]}]})"),
         "Invalid draw order offsets: s"},
        {animation(R"({"drawOrder": [{"time": 0, "offsets": [{"slot": "t", "offset": -1}, {"slot": "s", "offset": 0}]}]})"),
         "Invalid draw order offsets: s"},
        {animation(R"({"drawOrder": [{"time": 0, "offsets": [{"slot": "s", "offset": 1}, {"slot": "t", "offset": 0}]}]})"),
         "Invalid draw order offsets: t"},
        {animation(R"({"events": [{"time": 0, "name": "zz"}]})"), "Event not found: zz"},
        {animation(R"({"events": []})"), "Timeline without frames: events"},
    };
    for (const Case& c : cases) {
        // A new reader for each case, so that no error text can carry over from the one before.
        // The whole message is compared, not just its start, so a change of wording has to be made
        // here too.
        SkeletonReader reader;
        EXPECT_EQ(reader.Read(c.text), nullptr) << c.text;
        EXPECT_EQ(reader.Error(), c.error) << c.text;
    }
}

TEST(SkeletonJsonReader, AFailedReadIsReportedAndTheNextSuccessClearsIt) {
    // The same reader is used for both reads on purpose: the error of the first must not remain
    // after the second succeeds.
    SkeletonReader reader;
    EXPECT_EQ(reader.Read("{}"), nullptr);
    EXPECT_FALSE(reader.Error().empty());
    EXPECT_NE(reader.Read(R"({"bones": []})"), nullptr);
    EXPECT_TRUE(reader.Error().empty());
}

TEST(SkeletonJsonReader, LongErrorsAreCutAt255Characters) {
    SkeletonReader reader;
    const std::string name(400, 'n');
    EXPECT_EQ(reader.Read(R"({"bones": [{"name": "a", "parent": ")" + name + "\"}]}"), nullptr);
    // The message's fixed start is 23 characters long, so 232 of the 400 letters are kept. The
    // check after this one looks at position 0 only, which shows that the end is cut and not the
    // start.
    EXPECT_EQ(reader.Error().size(), 255u);
    EXPECT_EQ(reader.Error().rfind("Parent bone not found: ", 0), 0u);
}

TEST(SkeletonJsonReader, ReadingAFileThatIsNotThere) {
    SkeletonReader reader;
    // Calls the reading functions directly, as the file read is not reached through Read here. The
    // error text is read from the json object, so the check has to come before the dispose.
    SkeletonJson* json = SkeletonJson_Create(reader.atlas());
    EXPECT_EQ(SkeletonJson_ReadSkeletonDataFile(json, "/nonexistent/skeleton.json"), nullptr);
    EXPECT_STREQ(json->error, "Unable to read skeleton file: /nonexistent/skeleton.json");
    SkeletonJson_Dispose(json);
}

TEST(SkeletonJsonReader, DrawOrderOffsetsMoveSlots) {
    SkeletonReader reader;
    // In the first key c moves from place 2 to 1, and a, b and d fill the free places 0, 2 and 3
    // in their own order: 0, 2, 1, 3. In the second a goes to 3 and d to 0, and b and c fill the
    // middle: 3, 1, 2, 0. Had the second key started from the first one's result, c would come
    // before b, so each key counts from the slots' setup order.
    SkeletonData* d = reader.Read(R"({"bones": [{"name": "root"}],
      "slots": [{"name": "a", "bone": "root"}, {"name": "b", "bone": "root"}, {"name": "c", "bone": "root"},
                {"name": "d", "bone": "root"}],
      "animations": {"swap": {"drawOrder": [{"offsets": [{"slot": "c", "offset": -1}]},
                                            {"time": 1, "offsets": [{"slot": "a", "offset": 3}, {"slot": "d", "offset": -3}]}]}}})");
    ASSERT_NE(d, nullptr) << reader.Error();
    const auto* t = static_cast<const DrawOrderTimeline*>(d->animations[0]->timelines[0]);
    const int32_t first[] = {0, 2, 1, 3};
    const int32_t second[] = {3, 1, 2, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(t->drawOrders[0][i], first[i]) << i;
        EXPECT_EQ(t->drawOrders[1][i], second[i]) << i;
    }
}

}  // namespace
