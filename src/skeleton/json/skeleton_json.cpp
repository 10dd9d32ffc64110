/*
 * Turns skeleton JSON text into a SkeletonData: the text is parsed to a Json tree, ReadSkeleton
 * walks that tree section by section, and the tree is freed before the result is returned. Bones
 * come first, then slots, constraints, skins, events and animations, because later sections look
 * up names that earlier ones stored in the data. Failures are recorded through SkeletonRead::Fail,
 * and the false result stops the chain so that the partly built data is disposed at the top.
 * Meshes that borrow geometry from a parent are queued on the SkeletonJson while skins are read,
 * and linked once every skin exists.
 */
#include "skeleton/json/skeleton_json.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "skeleton/animation/animation.h"
#include "skeleton/atlas/atlas.h"
#include "skeleton/attachments/attachment.h"
#include "skeleton/attachments/attachment_loader.h"
#include "skeleton/data/skeleton_data.h"
#include "skeleton/json/skeleton_json_read.h"
#include "skeleton/runtime/runtime_memory.h"

// ------------------------------------------------------------------ reader

SkeletonJson* SkeletonJson_CreateWithLoader(AttachmentLoader* loader) {
    // The loader is only borrowed here. ownsLoader is set by SkeletonJson_Create alone, so a
    // loader passed in stays the caller's to dispose.
    SkeletonJson* json = SKEL_NEW(SkeletonJson);
    json->scale = 1.0f;
    json->attachmentLoader = loader;
    return json;
}

// The atlas loader is made inside this call and nobody else holds it, so it is marked as owned and
// goes away with the reader in SkeletonJson_Dispose.
SkeletonJson* SkeletonJson_Create(Atlas* atlas) {
    SkeletonJson* json = SkeletonJson_CreateWithLoader(AtlasAttachmentLoader_Create(atlas));
    json->ownsLoader = 1;
    return json;
}

// Accepts null. The linked mesh array is freed without touching the meshes its entries point to,
// as those belong to skins.
void SkeletonJson_Dispose(SkeletonJson* json) {
    if (json == nullptr) return;
    if (json->ownsLoader) AttachmentLoader_Dispose(json->attachmentLoader);
    SKEL_FREE(json->linkedMeshes);
    SKEL_FREE(json->error);
    SKEL_FREE(json);
}

// Joins the two texts, keeps the result as json->error in place of any earlier message, and also
// reports it to the runtime.
void SkeletonJson_SetError(SkeletonJson* json, const char* text1, const char* text2) {
    // The message is cut at 255 bytes, as the reader's fixed buffer always cut it.
    std::string message = text1 != nullptr ? text1 : "";
    // A null part counts as empty, which matters when the name that failed a look-up was itself
    // absent: a slot without "bone" gives just "Slot bone not found: ".
    message += text2 != nullptr ? text2 : "";
    if (message.size() > 255) message.resize(255);
    SkeletalRuntime_ReplaceText(&json->error, message.c_str());
    SkeletalRuntime_ReportError(message.c_str());
}

// The result is false in every case, so that a reader can record the message and leave in one
// statement: return read->Fail(...).
bool SkeletonRead::Fail(const char* text1, const char* text2) {
    SkeletonJson_SetError(json, text1, text2);
    return false;
}

// Only the presence of the member is tested, so a key whose value is a JSON null passes. On
// failure *out is null.
bool SkeletonRead::RequireItem(Json* map, const char* key, Json** out) {
    *out = Json_GetItem(map, key);
    return *out != nullptr || Fail("Missing required key: ", key);
}

// Stricter than RequireItem: a member that is present but not a string also fails, with the same
// "Missing required key" message.
bool SkeletonRead::RequireString(Json* map, const char* key, const char** out) {
    *out = Json_GetString(map, key, nullptr);
    return *out != nullptr || Fail("Missing required key: ", key);
}

namespace {

// A pair of hexadecimal digits from characters at 1-based position `index`
// (1 to 4) over 255, or -1.
float ColorComponent(const char* text, int index) {
    // Index 1 takes characters 0 and 1, index 3 takes 4 and 5. The caller has to make sure the
    // text is long enough.
    const char pair[3] = {text[index * 2 - 2], text[index * 2 - 1], '\0'};
    // The digits are checked by hand because strtoul alone would accept a sign or leading white
    // space and would quietly stop at a bad character: "+f" would read as 15.
    for (int i = 0; i < 2; ++i) {
        const char c = pair[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return -1.0f;
    }
    // "ff" gives 255 / 255 = 1, and "80" gives 128 / 255, about 0.502.
    return static_cast<float>(strtoul(pair, nullptr, 16)) * (1.0f / 255.0f);
}

// Queues a mesh for ResolveLinkedMeshes. The parent and skin names are pointers into the JSON
// tree, not copies, so an entry must not be used after the tree is disposed.
bool AppendLinkedMesh(SkeletonJson* json, const char* parent, const char* skin, int32_t slotIndex,
                      MeshAttachment* mesh) {
    if (json->linkedMeshCount == json->linkedMeshCapacity) {
        // Capacity starts at 8 and then doubles: 0, 8, 16, 32.
        const int32_t capacity = json->linkedMeshCapacity * 2 > 8 ? json->linkedMeshCapacity * 2 : 8;
        LinkedMeshEntry* grown = SKEL_NEW_ARRAY(LinkedMeshEntry, capacity);
        // The old array, its count and its capacity are still untouched at this point, so a failed
        // allocation leaves the queue valid.
        if (grown == nullptr) return false;
        if (json->linkedMeshCount > 0)
            memcpy(grown, json->linkedMeshes, sizeof(LinkedMeshEntry) * static_cast<size_t>(json->linkedMeshCount));
        SKEL_FREE(json->linkedMeshes);
        json->linkedMeshes = grown;
        json->linkedMeshCapacity = capacity;
    }
    json->linkedMeshes[json->linkedMeshCount++] = LinkedMeshEntry{parent, skin, slotIndex, mesh};
    return true;
}

// The constrained bones of a constraint: every name must be a bone.
bool ReadConstraintBones(SkeletonRead* read, Json* map, const char* notFound, int32_t* count, BoneData*** bones) {
    // A missing "bones" list is not an error here: the count stays 0 and the read succeeds. The IK
    // reader rejects that case itself, while transform and path constraints accept it.
    Json* names = Json_GetItem(map, "bones");
    const int32_t n = names != nullptr ? names->size : 0;
    *bones = SKEL_NEW_ARRAY(BoneData*, n > 0 ? n : 1);
    *count = 0;
    for (Json* name = names != nullptr ? names->child : nullptr; name != nullptr; name = name->next) {
        // The count grows only after a successful look-up, so when a name fails it still covers
        // exactly the entries that were filled.
        BoneData* bone = SkeletonData_FindBone(read->data, name->valueString);
        if (bone == nullptr) return read->Fail(notFound, name->valueString);
        (*bones)[(*count)++] = bone;
    }
    return true;
}

// Reads bones in file order. A parent is looked up among the bones stored so far, so it must stand
// before its children in the list, and a bone's index is always greater than its parent's.
bool ReadBones(SkeletonRead* read, Json* root) {
    SkeletonData* data = read->data;
    Json* bones;
    if (!read->RequireItem(root, "bones", &bones)) return false;
    // The node's size is its number of elements, so the loop below cannot store past the array. At
    // least one element is requested so that an empty list does not ask for a zero-length array.
    data->bones = SKEL_NEW_ARRAY(BoneData*, bones->size > 0 ? bones->size : 1);
    for (Json* map = bones->child; map != nullptr; map = map->next) {
        BoneData* parent = nullptr;
        const char* parentName = Json_GetString(map, "parent", nullptr);
        if (parentName != nullptr) {
            parent = SkeletonData_FindBone(data, parentName);
            if (parent == nullptr) return read->Fail("Parent bone not found: ", parentName);
        }
        const char* name;
        if (!read->RequireString(map, "name", &name)) return false;
        BoneData* b = BoneData_Create(data->bonesCount, name, parent);
        // The bone joins the data before its fields are read, so a failure on a later bone still
        // leaves this one within the data that gets disposed. The other sections store their
        // objects early for the same reason.
        data->bones[data->bonesCount++] = b;
        // Only distances take the reader's scale: length, x and y here. Angles, shear and scale
        // factors are kept as written.
        b->length = Json_GetFloat(map, "length", 0.0f) * read->scale;
        b->x = Json_GetFloat(map, "x", 0.0f) * read->scale;
        b->y = Json_GetFloat(map, "y", 0.0f) * read->scale;
        b->rotation = Json_GetFloat(map, "rotation", 0.0f);
        b->scaleX = Json_GetFloat(map, "scaleX", 1.0f);
        b->scaleY = Json_GetFloat(map, "scaleY", 1.0f);
        b->shearX = Json_GetFloat(map, "shearX", 0.0f);
        b->shearY = Json_GetFloat(map, "shearY", 0.0f);
        b->inheritRotation = Json_GetInt(map, "inheritRotation", 1);
        b->inheritScale = Json_GetInt(map, "inheritScale", 1);
    }
    return true;
}

// The section is optional, but every slot in it must name a bone that exists, so bones have to be
// read first.
bool ReadSlots(SkeletonRead* read, Json* root) {
    SkeletonData* data = read->data;
    Json* slots = Json_GetItem(root, "slots");
    if (slots == nullptr) return true;
    data->slots = SKEL_NEW_ARRAY(SlotData*, slots->size > 0 ? slots->size : 1);
    for (Json* map = slots->child; map != nullptr; map = map->next) {
        const char* boneName = Json_GetString(map, "bone", nullptr);
        BoneData* bone = SkeletonData_FindBone(data, boneName);
        if (bone == nullptr) return read->Fail("Slot bone not found: ", boneName);
        const char* name;
        if (!read->RequireString(map, "name", &name)) return false;
        SlotData* s = SlotData_Create(data->slotsCount, name, bone);
        data->slots[data->slotsCount++] = s;
        if (const char* color = Json_GetString(map, "color", nullptr))
            SkeletonJson_ReadColor(color, &s->r, &s->g, &s->b, &s->a);
        Json* attachment = Json_GetItem(map, "attachment");
        if (attachment != nullptr) SlotData_SetAttachmentName(s, attachment->valueString);
        // Key look-ups ignore letter case, but these values are compared exactly. An absent or
        // unknown mode, such as "Additive", keeps the mode the slot was created with.
        if (const char* blend = Json_GetString(map, "blend", nullptr)) {
            if (strcmp(blend, "additive") == 0) s->blendMode = BLEND_ADDITIVE;
            else if (strcmp(blend, "multiply") == 0) s->blendMode = BLEND_MULTIPLY;
            else if (strcmp(blend, "screen") == 0) s->blendMode = BLEND_SCREEN;
        }
    }
    return true;
}

// Optional section. Each constraint needs a name, at least one known bone and a known target bone.
bool ReadIk(SkeletonRead* read, Json* root) {
    SkeletonData* data = read->data;
    Json* ik = Json_GetItem(root, "ik");
    if (ik == nullptr) return true;
    data->ikConstraints = SKEL_NEW_ARRAY(IkConstraintData*, ik->size > 0 ? ik->size : 1);
    for (Json* map = ik->child; map != nullptr; map = map->next) {
        const char* name;
        if (!read->RequireString(map, "name", &name)) return false;
        IkConstraintData* c = IkConstraintData_Create(name);
        data->ikConstraints[data->ikConstraintsCount++] = c;
        if (!ReadConstraintBones(read, map, "IK bone not found: ", &c->bonesCount, &c->bones)) return false;
        // The update order measures a constraint by its first bone.
        if (c->bonesCount == 0) return read->Fail("IK constraint without bones: ", name);
        const char* target = Json_GetString(map, "target", nullptr);
        c->target = SkeletonData_FindBone(data, target);
        if (c->target == nullptr) return read->Fail("Target bone not found: ", target);
        // The flag becomes a sign: any nonzero value gives 1, zero gives -1, and a missing key
        // bends positive.
        c->bendDirection = Json_GetInt(map, "bendPositive", 1) ? 1 : -1;
        c->mix = Json_GetFloat(map, "mix", 1.0f);
    }
    return true;
}

// Optional section. Only the x and y offsets are distances, so only they are scaled.
bool ReadTransform(SkeletonRead* read, Json* root) {
    SkeletonData* data = read->data;
    Json* transform = Json_GetItem(root, "transform");
    if (transform == nullptr) return true;
    data->transformConstraints = SKEL_NEW_ARRAY(TransformConstraintData*, transform->size > 0 ? transform->size : 1);
    for (Json* map = transform->child; map != nullptr; map = map->next) {
        const char* name;
        if (!read->RequireString(map, "name", &name)) return false;
        TransformConstraintData* c = TransformConstraintData_Create(name);
        data->transformConstraints[data->transformConstraintsCount++] = c;
        if (!ReadConstraintBones(read, map, "Transform bone not found: ", &c->bonesCount, &c->bones)) return false;
        const char* target = Json_GetString(map, "target", nullptr);
        c->target = SkeletonData_FindBone(data, target);
        if (c->target == nullptr) return read->Fail("Target bone not found: ", target);
        c->offsetRotation = Json_GetFloat(map, "rotation", 0.0f);
        c->offsetX = Json_GetFloat(map, "x", 0.0f) * read->scale;
        c->offsetY = Json_GetFloat(map, "y", 0.0f) * read->scale;
        // These are offsets, so they default to 0, unlike a bone's own scale, which defaults to 1.
        // The mixes further down default to 1.
        c->offsetScaleX = Json_GetFloat(map, "scaleX", 0.0f);
        c->offsetScaleY = Json_GetFloat(map, "scaleY", 0.0f);
        c->offsetShearY = Json_GetFloat(map, "shearY", 0.0f);
        c->rotateMix = Json_GetFloat(map, "rotateMix", 1.0f);
        c->translateMix = Json_GetFloat(map, "translateMix", 1.0f);
        c->scaleMix = Json_GetFloat(map, "scaleMix", 1.0f);
        c->shearMix = Json_GetFloat(map, "shearMix", 1.0f);
    }
    return true;
}

// Optional section. The target is a slot here, not a bone as in the other constraints, so it
// depends on slots having been read.
bool ReadPath(SkeletonRead* read, Json* root) {
    SkeletonData* data = read->data;
    Json* path = Json_GetItem(root, "path");
    if (path == nullptr) return true;
    data->pathConstraints = SKEL_NEW_ARRAY(PathConstraintData*, path->size > 0 ? path->size : 1);
    for (Json* map = path->child; map != nullptr; map = map->next) {
        const char* name;
        if (!read->RequireString(map, "name", &name)) return false;
        PathConstraintData* c = PathConstraintData_Create(name);
        data->pathConstraints[data->pathConstraintsCount++] = c;
        if (!ReadConstraintBones(read, map, "Path bone not found: ", &c->bonesCount, &c->bones)) return false;
        const char* target = Json_GetString(map, "target", nullptr);
        c->target = SkeletonData_FindSlot(data, target);
        if (c->target == nullptr) return read->Fail("Target slot not found: ", target);
        const char* mode = Json_GetString(map, "positionMode", "percent");
        // The default when the key is absent is percent, but any other value, including one that
        // is not a string, falls to fixed.
        c->positionMode = mode != nullptr && strcmp(mode, "percent") == 0 ? POSITION_PERCENT : POSITION_FIXED;
        mode = Json_GetString(map, "spacingMode", "length");
        // Here absent and unrecognised values agree: both give length. The rotate mode below works
        // the same way with tangent.
        c->spacingMode = mode != nullptr && strcmp(mode, "fixed") == 0     ? SPACING_FIXED
                         : mode != nullptr && strcmp(mode, "percent") == 0 ? SPACING_PERCENT
                                                                           : SPACING_LENGTH;
        mode = Json_GetString(map, "rotateMode", "tangent");
        c->rotateMode = mode != nullptr && strcmp(mode, "chain") == 0        ? ROTATE_CHAIN
                        : mode != nullptr && strcmp(mode, "chainScale") == 0 ? ROTATE_CHAIN_SCALE
                                                                             : ROTATE_TANGENT;
        c->offsetRotation = Json_GetFloat(map, "rotation", 0.0f);
        c->position = Json_GetFloat(map, "position", 0.0f);
        // A fixed position is a distance and follows the scale, while a percent position is a
        // fraction and must not. At scale 0.5, a fixed 100 becomes 50, but a percent position of
        // 0.25 stays 0.25.
        if (c->positionMode == POSITION_FIXED) c->position *= read->scale;
        c->spacing = Json_GetFloat(map, "spacing", 0.0f);
        // Length and fixed spacing are distances too; percent spacing stays as written.
        if (c->spacingMode == SPACING_LENGTH || c->spacingMode == SPACING_FIXED) c->spacing *= read->scale;
        c->rotateMix = Json_GetFloat(map, "rotateMix", 1.0f);
        c->translateMix = Json_GetFloat(map, "translateMix", 1.0f);
    }
    return true;
}

// Vertices of a vertex attachment that has `length` world floats: a plain
// array of that length, or groups {n, n x {bone, x, y, weight}}, one per vertex.
bool ReadVertices(SkeletonRead* read, Json* map, const char* key, VertexAttachment* a, int32_t length) {
    Json* vertices;
    if (!read->RequireItem(map, "vertices", &vertices)) return false;
    a->worldVerticesLength = length;
    // The layout is told apart by count alone. Four vertices have length 8, so 8 numbers are read
    // as plain x, y pairs, while the same four with one bone each take 4 x 5 = 20 numbers and are
    // read as groups.
    const int32_t size = vertices->size;
    if (size == length) {
        a->vertices = SKEL_NEW_ARRAY(float, size > 0 ? size : 1);
        a->verticesCount = size;
        int32_t i = 0;
        for (Json* v = vertices->child; v != nullptr; v = v->next) a->vertices[i++] = v->valueFloat * read->scale;
        return true;
    }
    // Count the groups first, checking that each fits and names real bones.
    const int32_t vertexCount = length / 2;
    // The totals are 64-bit so that they can be compared with INT32_MAX before being narrowed.
    int64_t bonesCount = 0, verticesCount = 0;
    int32_t groups = 0;
    Json* v = vertices->child;
    while (v != nullptr) {
        // Each group opens with its bone count. A negative count or a node that is not a number
        // fails the read before the count is used to step through the list.
        const int32_t n = v->valueInt;
        if (n < 0 || v->type != JSON_NUMBER) return read->Fail("Invalid weighted vertices: ", key);
        v = v->next;
        for (int32_t k = 0; k < n; ++k) {
            if (v == nullptr) return read->Fail("Invalid weighted vertices: ", key);
            // The bone is given by index, not by name, and must lie within the bones already read.
            if (v->valueInt < 0 || v->valueInt >= read->data->bonesCount)
                return read->Fail("Invalid weighted vertices: ", key);
            // Steps over bone, x, y and weight. The null test stands before each step, so running
            // off the end within a group fails, while v being null after the fourth step is simply
            // the end of the list.
            for (int j = 0; j < 4; ++j) {
                if (v == nullptr) return read->Fail("Invalid weighted vertices: ", key);
                v = v->next;
            }
        }
        // The bones array keeps the count itself as well as the indices, hence n + 1, and the
        // weight is stored beside x and y, hence 3 per bone. A vertex with two bones uses 9
        // numbers and yields 3 ints and 6 floats.
        bonesCount += n + 1;
        verticesCount += 3 * static_cast<int64_t>(n);
        ++groups;
    }
    // There must be exactly one group per vertex, so a length of 8 needs 4 groups. An odd length
    // cannot be split into x, y pairs.
    if (groups != vertexCount || length % 2 != 0 || bonesCount > INT32_MAX || verticesCount > INT32_MAX)
        return read->Fail("Invalid weighted vertices: ", key);
    a->bonesCount = static_cast<int32_t>(bonesCount);
    a->verticesCount = static_cast<int32_t>(verticesCount);
    a->bones = SKEL_NEW_ARRAY(int32_t, bonesCount > 0 ? bonesCount : 1);
    a->vertices = SKEL_NEW_ARRAY(float, verticesCount > 0 ? verticesCount : 1);
    // The second pass needs no checks of its own, because the first proved every group complete
    // and sized both arrays. Any change to how one pass steps through the nodes must be made in
    // the other as well.
    int32_t b = 0, f = 0;
    for (v = vertices->child; v != nullptr;) {
        const int32_t n = v->valueInt;
        a->bones[b++] = n;
        v = v->next;
        for (int32_t k = 0; k < n; ++k) {
            a->bones[b++] = v->valueInt;
            v = v->next;
            // Positions are scaled but the weight is not. At scale 0.5 the group 1, 5, 10, 20, 1
            // adds 1, 5 to the bones and 5, 10, 1 to the vertices.
            a->vertices[f++] = v->valueFloat * read->scale;
            v = v->next;
            a->vertices[f++] = v->valueFloat * read->scale;
            v = v->next;
            a->vertices[f++] = v->valueFloat;
            v = v->next;
        }
    }
    return true;
}

// The number of uvs fixes the number of vertices, since each vertex has one u, v pair. The same
// size is then passed to ReadVertices as the length, as world positions also take two floats per
// vertex.
bool ReadMesh(SkeletonRead* read, Json* map, const char* key, MeshAttachment* mesh) {
    Json* triangles;
    Json* uvs;
    if (!read->RequireItem(map, "triangles", &triangles) || !read->RequireItem(map, "uvs", &uvs)) return false;
    if (uvs->size % 2 != 0) return read->Fail("Invalid mesh uvs: ", key);
    if (triangles->size % 3 != 0) return read->Fail("Invalid mesh triangles: ", key);
    const int32_t vertexCount = uvs->size / 2;
    mesh->trianglesCount = triangles->size;
    mesh->triangles = SKEL_NEW_ARRAY(uint16_t, triangles->size > 0 ? triangles->size : 1);
    int32_t i = 0;
    for (Json* t = triangles->child; t != nullptr; t = t->next) {
        // An index must name an existing vertex, and must also fit the 16-bit array: with more
        // than 65536 vertices the first test alone would let a larger index be cut by the cast.
        if (t->valueInt < 0 || t->valueInt >= vertexCount || t->valueInt > 0xFFFF)
            return read->Fail("Invalid mesh triangles: ", key);
        mesh->triangles[i++] = static_cast<uint16_t>(t->valueInt);
    }
    mesh->regionUVs = SKEL_NEW_ARRAY(float, uvs->size > 0 ? uvs->size : 1);
    i = 0;
    for (Json* u = uvs->child; u != nullptr; u = u->next) mesh->regionUVs[i++] = u->valueFloat;
    if (!ReadVertices(read, map, key, mesh, uvs->size)) return false;
    MeshAttachment_UpdateUVs(mesh);
    mesh->hullLength = Json_GetInt(map, "hull", 0);
    // Edges are optional and are copied without a range check against the vertex count.
    if (Json* edges = Json_GetItem(map, "edges")) {
        mesh->edgesCount = edges->size;
        mesh->edges = SKEL_NEW_ARRAY(int32_t, edges->size > 0 ? edges->size : 1);
        i = 0;
        for (Json* e = edges->child; e != nullptr; e = e->next) mesh->edges[i++] = e->valueInt;
    }
    return true;
}

// Fills a new attachment from its JSON map; false (the error set) when the
// map holds what the attachment cannot keep.
bool FillAttachment(SkeletonRead* read, Json* map, const char* key, int32_t slotIndex, const char* path,
                    Attachment* attachment) {
    const float scale = read->scale;
    switch (attachment->type) {
        case ATTACHMENT_REGION: {
            auto* r = static_cast<RegionAttachment*>(attachment);
            r->path = SkeletalRuntime_CopyText(path);
            // Position and size follow the reader's scale; scaleX, scaleY and rotation do not.
            r->x = Json_GetFloat(map, "x", 0.0f) * scale;
            r->y = Json_GetFloat(map, "y", 0.0f) * scale;
            r->scaleX = Json_GetFloat(map, "scaleX", 1.0f);
            r->scaleY = Json_GetFloat(map, "scaleY", 1.0f);
            r->rotation = Json_GetFloat(map, "rotation", 0.0f);
            r->width = Json_GetFloat(map, "width", 32.0f) * scale;
            r->height = Json_GetFloat(map, "height", 32.0f) * scale;
            if (const char* color = Json_GetString(map, "color", nullptr))
                SkeletonJson_ReadColor(color, &r->r, &r->g, &r->b, &r->a);
            RegionAttachment_UpdateOffset(r);
            return true;
        }
        case ATTACHMENT_BOUNDING_BOX: {
            const int32_t n = Json_GetInt(map, "vertexCount", 0);
            // The count is doubled for the length in floats, so it is held to 1073741823, whose
            // double, 2147483646, still fits an int32_t.
            if (n < 0 || n > INT32_MAX / 2) return read->Fail("Invalid vertex count: ", key);
            return ReadVertices(read, map, key, static_cast<VertexAttachment*>(attachment), n * 2);
        }
        case ATTACHMENT_MESH:
        case ATTACHMENT_LINKED_MESH: {
            auto* m = static_cast<MeshAttachment*>(attachment);
            m->path = SkeletalRuntime_CopyText(path);
            if (const char* color = Json_GetString(map, "color", nullptr))
                SkeletonJson_ReadColor(color, &m->r, &m->g, &m->b, &m->a);
            m->width = Json_GetFloat(map, "width", 32.0f) * scale;
            m->height = Json_GetFloat(map, "height", 32.0f) * scale;
            // The "parent" key decides, not the type text: a plain "mesh" with a parent is queued
            // too, and a "linkedmesh" without one is read as a full mesh. A queued mesh takes no
            // vertices, uvs or triangles from its own map.
            if (const char* parent = Json_GetString(map, "parent", nullptr)) {
                m->inheritDeform = Json_GetInt(map, "deform", 1);
                // A null skin name is kept in the entry and later stands for the default skin.
                if (!AppendLinkedMesh(read->json, parent, Json_GetString(map, "skin", nullptr), slotIndex, m))
                    return read->Fail("Out of memory reading: ", key);
                return true;
            }
            return ReadMesh(read, map, key, m);
        }
        case ATTACHMENT_PATH: {
            auto* p = static_cast<PathAttachment*>(attachment);
            p->closed = Json_GetInt(map, "closed", 0);
            p->constantSpeed = Json_GetInt(map, "constantSpeed", 1);
            const int32_t n = Json_GetInt(map, "vertexCount", 0);
            if (n < 0 || n > INT32_MAX / 2) return read->Fail("Invalid vertex count: ", key);
            if (!ReadVertices(read, map, key, p, n * 2)) return false;
            // There is one length for every three vertices, so a vertexCount of 12 gives room for
            // 4.
            p->lengthsLength = n / 3;
            p->lengths = SKEL_NEW_ARRAY(float, p->lengthsLength > 0 ? p->lengthsLength : 1);
            Json* lengths;
            if (!read->RequireItem(map, "lengths", &lengths)) return false;
            // The array was sized from the vertex count, not from this list, so a longer list
            // would write past its end.
            if (lengths->size > p->lengthsLength) return read->Fail("Too many path lengths: ", key);
            int32_t i = 0;
            for (Json* l = lengths->child; l != nullptr; l = l->next) p->lengths[i++] = l->valueFloat * scale;
            return true;
        }
    }
    return true;
}

// Walks three nested objects: skins, then slots, then attachments. The names come from the member
// keys at each level, not from fields inside the values.
bool ReadSkins(SkeletonRead* read, Json* root) {
    SkeletonData* data = read->data;
    SkeletonJson* json = read->json;
    Json* skins = Json_GetItem(root, "skins");
    if (skins == nullptr) return true;
    data->skins = SKEL_NEW_ARRAY(Skin*, skins->size > 0 ? skins->size : 1);
    for (Json* skinMap = skins->child; skinMap != nullptr; skinMap = skinMap->next) {
        Skin* skin = Skin_Create(skinMap->name);
        data->skins[data->skinsCount++] = skin;
        // The match is exact, including case. ResolveLinkedMeshes uses this skin for linked meshes
        // that name none.
        if (skinMap->name != nullptr && strcmp(skinMap->name, "default") == 0) data->defaultSkin = skin;
        for (Json* slotMap = skinMap->child; slotMap != nullptr; slotMap = slotMap->next) {
            const int32_t slotIndex = SkeletonData_FindSlotIndex(data, slotMap->name);
            for (Json* map = slotMap->child; map != nullptr; map = map->next) {
                const char* key = map->name != nullptr ? map->name : "";
                // Name falls back to the key and path falls back to the name. With key "head",
                // name "img/head" and no path, the attachment is stored as "head" and loaded with
                // "img/head" as both name and path. The null tests catch members that are present
                // but not strings, for which the default is not used.
                const char* name = Json_GetString(map, "name", key);
                if (name == nullptr) name = key;
                const char* path = Json_GetString(map, "path", name);
                if (path == nullptr) path = name;
                const char* typeText = Json_GetString(map, "type", "region");
                AttachmentType type;
                if (typeText != nullptr && strcmp(typeText, "region") == 0) type = ATTACHMENT_REGION;
                else if (typeText != nullptr && strcmp(typeText, "mesh") == 0) type = ATTACHMENT_MESH;
                else if (typeText != nullptr && strcmp(typeText, "linkedmesh") == 0) type = ATTACHMENT_LINKED_MESH;
                else if (typeText != nullptr && strcmp(typeText, "boundingbox") == 0) type = ATTACHMENT_BOUNDING_BOX;
                else if (typeText != nullptr && strcmp(typeText, "path") == 0) type = ATTACHMENT_PATH;
                else return read->Fail("Unknown attachment type: ", typeText);

                Attachment* attachment =
                    AttachmentLoader_CreateAttachment(json->attachmentLoader, skin, type, name, path);
                // A null attachment is a failure only when the loader has set error1. Without a
                // message the entry is skipped and reading goes on.
                if (attachment == nullptr) {
                    if (json->attachmentLoader->error1 != nullptr)
                        return read->Fail(json->attachmentLoader->error1, json->attachmentLoader->error2);
                    continue;
                }
                // The attachment is not in the skin yet, so disposing the data would not reach it
                // and it has to be disposed here.
                if (!FillAttachment(read, map, key, slotIndex, path, attachment)) {
                    Attachment_Dispose(attachment);
                    return false;
                }
                // Linked meshes are configured once their parent is known.
                const bool linked = attachment->type == ATTACHMENT_MESH && Json_GetString(map, "parent", nullptr);
                if (attachment->type != ATTACHMENT_PATH && !linked)
                    AttachmentLoader_ConfigureAttachment(json->attachmentLoader, attachment);
                // Stored under the key rather than the name, so the parent named by a linked mesh
                // must be a key as well.
                Skin_AddAttachment(skin, slotIndex, key, attachment);
            }
        }
    }
    return true;
}

// Runs after all skins are read, so a linked mesh may name a parent that stands later in the file
// or in another skin. The parent is looked up under the linked mesh's own slot index.
bool ResolveLinkedMeshes(SkeletonRead* read) {
    SkeletonJson* json = read->json;
    for (int32_t i = 0; i < json->linkedMeshCount; ++i) {
        const LinkedMeshEntry& e = json->linkedMeshes[i];
        Skin* skin;
        if (e.skin != nullptr) {
            skin = SkeletonData_FindSkin(read->data, e.skin);
            if (skin == nullptr) return read->Fail("Skin not found: ", e.skin);
        } else {
            skin = read->data->defaultSkin;
            if (skin == nullptr) return read->Fail("Skin not found: ", "");
        }
        Attachment* parent = Skin_GetAttachment(skin, e.slotIndex, e.parent);
        // Only a mesh can lend its vertices, and not to itself.
        if (parent == nullptr || parent->type != ATTACHMENT_MESH || parent == e.mesh)
            return read->Fail("Parent mesh not found: ", e.parent);
        // The parent has to be set first: the mesh was queued without uvs or triangles, and the
        // two calls after this one work on the completed mesh.
        MeshAttachment_SetParentMesh(e.mesh, static_cast<MeshAttachment*>(parent));
        MeshAttachment_UpdateUVs(e.mesh);
        AttachmentLoader_ConfigureAttachment(json->attachmentLoader, e.mesh);
    }
    // The array is kept for the next read; only its entries are dropped.
    json->linkedMeshCount = 0;
    return true;
}

bool ReadEvents(SkeletonRead* read, Json* root) {
    SkeletonData* data = read->data;
    Json* events = Json_GetItem(root, "events");
    if (events == nullptr) return true;
    data->events = SKEL_NEW_ARRAY(EventData*, events->size > 0 ? events->size : 1);
    for (Json* map = events->child; map != nullptr; map = map->next) {
        EventData* e = EventData_Create(map->name);
        data->events[data->eventsCount++] = e;
        e->intValue = Json_GetInt(map, "int", 0);
        e->floatValue = Json_GetFloat(map, "float", 0.0f);
        // Copied because the JSON string goes away with the tree at the end of the read.
        e->stringValue = SkeletalRuntime_CopyText(Json_GetString(map, "string", nullptr));
    }
    return true;
}

bool ReadAnimations(SkeletonRead* read, Json* root) {
    SkeletonData* data = read->data;
    Json* animations = Json_GetItem(root, "animations");
    if (animations == nullptr) return true;
    data->animations = SKEL_NEW_ARRAY(Animation*, animations->size > 0 ? animations->size : 1);
    for (Json* map = animations->child; map != nullptr; map = map->next) {
        Animation* animation = nullptr;
        const bool ok = SkeletonJson_ReadAnimation(read, map, &animation);
        // Stored before the result is checked, so an animation that was only partly read is
        // disposed together with the data.
        if (animation != nullptr) data->animations[data->animationsCount++] = animation;
        if (!ok) return false;
    }
    return true;
}

bool ReadSkeleton(SkeletonRead* read, Json* root) {
    if (Json* skeleton = Json_GetItem(root, "skeleton")) {
        // An absent "skeleton" object is accepted and leaves these fields as they were created.
        read->data->hash = SkeletalRuntime_CopyText(Json_GetString(skeleton, "hash", nullptr));
        // The version of the editor that wrote the file.
        read->data->version = SkeletalRuntime_CopyText(Json_GetString(skeleton, "spine", nullptr));
        read->data->width = Json_GetFloat(skeleton, "width", 0.0f);
        read->data->height = Json_GetFloat(skeleton, "height", 0.0f);
    }
    // The order matters and the first failure ends the chain. Slots need bones, path constraints
    // need slots, weighted vertices need the bone count, and linked meshes need all skins.
    return ReadBones(read, root) && ReadSlots(read, root) && ReadIk(read, root) && ReadTransform(read, root) &&
           ReadPath(read, root) && ReadSkins(read, root) && ResolveLinkedMeshes(read) && ReadEvents(read, root) &&
           ReadAnimations(read, root);
}

}  // namespace

// Expects eight hexadecimal digits, two per component in the order r, g, b, a: "ff000080" gives 1,
// 0, 0 and about 0.502. A wrong length sets all four to -1, while a bad digit sets only its own
// component to -1. The text must not be null.
void SkeletonJson_ReadColor(const char* text, float* r, float* g, float* b, float* a) {
    if (strlen(text) != 8) {
        *r = *g = *b = *a = -1.0f;
        return;
    }
    *r = ColorComponent(text, 1);
    *g = ColorComponent(text, 2);
    *b = ColorComponent(text, 3);
    *a = ColorComponent(text, 4);
}

// On success the caller receives the data; on failure the result is null and json->error holds the
// message. The reader can be used again after either.
SkeletonData* SkeletonJson_ReadSkeletonData(SkeletonJson* json, const char* text, size_t length) {
    // Clears the message of an earlier read, so that after a success no old error remains.
    SKEL_FREE(json->error);
    json->error = nullptr;
    json->linkedMeshCount = 0;
    Json* root = Json_Create(text, length);
    if (root == nullptr) {
        const char* at = Json_GetError();
        char tail[256];
        // The parser's error position points into the given text, which need not end in a zero
        // byte, so the tail is copied by length and terminated here. SkeletonJson_SetError then
        // cuts the whole message at 255 bytes, which leaves 232 for the tail after the 23-byte
        // prefix.
        const size_t n = at != nullptr ? Json_GetErrorLength() : 0;
        const size_t copy = n < sizeof tail - 1 ? n : sizeof tail - 1;
        if (copy > 0) memcpy(tail, at, copy);
        tail[copy] = '\0';
        SkeletonJson_SetError(json, "Invalid skeleton JSON: ", tail);
        return nullptr;
    }
    SkeletonRead read{json, SkeletonData_Create(), json->scale};
    const bool ok = ReadSkeleton(&read, root);
    // Needed after a failed read, where entries may still be queued: their names point into the
    // tree that is freed next.
    json->linkedMeshCount = 0;
    // The tree is freed on success as well, so anything the data keeps from it must be a copy.
    Json_Dispose(root);
    if (!ok) {
        SkeletonData_Dispose(read.data);
        return nullptr;
    }
    return read.data;
}

// Reads the whole file into memory and parses it from there. An empty file is reported as
// unreadable rather than as invalid JSON.
SkeletonData* SkeletonJson_ReadSkeletonDataFile(SkeletonJson* json, const char* path) {
    int32_t length = 0;
    char* text = Host_ReadFile(path, &length);
    if (text == nullptr || length == 0) {
        SKEL_FREE(text);
        SkeletonJson_SetError(json, "Unable to read skeleton file: ", path);
        return nullptr;
    }
    SkeletonData* data = SkeletonJson_ReadSkeletonData(json, text, static_cast<size_t>(length));
    // The buffer can go as soon as the parse returns, whether or not it succeeded, because the
    // error message holds its own copy of the failing text.
    SKEL_FREE(text);
    return data;
}
