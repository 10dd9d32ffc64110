// The vector data reader. The data is untrusted: every count is checked
// against the bytes left before anything is allocated for it, every index
// against what it indexes, and nothing is read past the data's length.
#include "sprite/vector/vector_reader.h"

#include <algorithm>
#include <cstring>

#include "foundation/data_bytes.h"
#include "foundation/memory_manager.h"
#include "graphics/image/image_decode.h"
#include "graphics/texture_table.h"
#include "sprite/sprite.h"
#include "sprite/vector/vector_data.h"

namespace {

// Bytes the smallest record of each kind takes, for the count checks.
constexpr uint64_t kItemHeadBytes = 8;
// These are the three counts that ReadSubShape takes first: fill styles, line colours and triangle
// groups.
constexpr uint64_t kSubShapeHeadBytes = 12;
// A style of unknown type takes nothing but its type word, so four bytes is the least a style can
// cost.
constexpr uint64_t kFillStyleMinBytes = 4;
constexpr uint64_t kColourBytes = 4;
// Eight words: header0, two style indices and five counts. Later versions store two or four counts
// more, so for them this check is merely looser and ReadGroup's own size check does the rest.
constexpr uint64_t kGroupHeadBytes = 32;  // version 4
constexpr uint64_t kGradientRecordBytes = 8;
constexpr uint64_t kFrameHeadBytes = 20;
// Twelve words (48 bytes), four bounds floats (16), six matrix floats (24) and 12 skipped bytes,
// as ReadFrame takes them.
constexpr uint64_t kFrameObjectBytes = 100;
constexpr uint64_t kMaskHeadBytes = 4;
// One run-length byte covers at most this many mask bytes.
constexpr uint64_t kMaskRunMax = 128;

// The memory arrives zeroed and no constructor runs. Null pointers and zero counts let a half-read
// record be freed, but a field where zero is a real value, such as textureId, has to be set by
// hand right after the call.
template <class T>
T* NewRecord() {
    return static_cast<T*>(MM_ALLOC_CLEAR(sizeof(T)));
}

// An empty array is a null pointer, so its users have to go by the count. The product is not
// checked here: callers bound the count against the bytes left first.
template <class T>
T* NewArray(uint64_t count) {
    return count == 0 ? nullptr : static_cast<T*>(MM_ALLOC_CLEAR(count * sizeof(T)));
}

// A cursor over the caller's bytes, which it neither copies nor owns. m_at never passes m_size, so
// Left() cannot wrap below zero. The reading methods return false on failure and leave the
// position where it was before the value that did not fit.
class Reader {
public:
    Reader(const uint8_t* data, uint64_t size) : m_data(data), m_size(size) {}

    uint64_t At() const { return m_at; }
    uint64_t Left() const { return m_size - m_at; }
    const char* Error() const { return m_error; }
    uint64_t ErrorAt() const { return m_errorAt; }

    // Keeps the first fault and its position; later calls change nothing once a text is stored. It
    // returns false so that a caller can record the fault and leave in one statement.
    bool Fail(const char* what) {
        if (m_error == nullptr) {
            m_error = what;
            m_errorAt = m_at;
        }
        return false;
    }
    bool U32(uint32_t* v) {
        if (Left() < 4) return Fail("the data ends early");
        *v = LoadU32(m_data + m_at);
        m_at += 4;
        return true;
    }
    bool S32(int32_t* v) {
        uint32_t u;
        if (!U32(&u)) return false;
        *v = static_cast<int32_t>(u);
        return true;
    }
    bool F32(float* v) {
        uint32_t u;
        if (!U32(&u)) return false;
        // The bits are copied as they are, so a NaN or an infinity in the data comes through
        // unchanged.
        std::memcpy(v, &u, 4);
        return true;
    }
    bool Floats(float* out, int n) {
        for (int i = 0; i < n; ++i)
            if (!F32(&out[i])) return false;
        return true;
    }
    // Bytes in place; the reader moves past them.
    bool Bytes(uint64_t n, const uint8_t** out) {
        // Comparing with the bytes left, rather than adding n to the position, cannot overflow
        // however large n is. The pointer handed out points into the input and is good only as
        // long as the input is.
        if (Left() < n) return Fail("a block is longer than the data");
        *out = m_data + m_at;
        m_at += n;
        return true;
    }
    bool Skip(uint64_t n) {
        if (Left() < n) return Fail("the data ends early");
        m_at += n;
        return true;
    }
    // Alignment counts from the start of the data, not from the memory address. At position 5 this
    // skips (4 - 1) % 4 = 3 bytes to reach 8; at position 8 it skips none.
    bool Pad4() { return Skip((4 - m_at % 4) % 4); }
    // A count of records of at least `bytes` each must fit the bytes left.
    bool Fits(uint64_t count, uint64_t bytes, const char* what) {
        // Dividing avoids the overflow that count * bytes could bring. With 100 bytes left and
        // records of 8, a count of 12 passes and 13 fails.
        if (count > Left() / bytes) return Fail(what);
        return true;
    }

private:
    const uint8_t* m_data;
    uint64_t m_size;
    uint64_t m_at = 0;
    const char* m_error = nullptr;
    uint64_t m_errorAt = 0;
};

// What the item readers share. The version steers the layout of groups, gradients and bitmaps,
// jpegTables points into the input, and items with itemsRead lets a bitmap fill look up the items
// that came before its shape.
struct Context {
    Reader& in;
    const VectorReadOptions& options;
    uint32_t version;
    const uint8_t* jpegTables;
    uint32_t jpegTablesLength;
    SWF_DictionaryItem** items;
    uint32_t itemsRead;
};

// -1 stands for no page entry and is accepted; other negative values are not.
bool PageEntryIndexOk(const Context& c, int32_t index) {
    return index == -1 || (index >= 0 && index < c.options.pageEntryCount);
}

// Index arrays: `count` records of `per` u32 indices, each below `limit`,
// kept as 16 bits.
bool ReadIndices(Reader& in, uint64_t count, int per, uint64_t limit, uint16_t** out, const char* what) {
    *out = NewArray<uint16_t>(count * per);
    for (uint64_t i = 0; i < count * per; ++i) {
        uint32_t v;
        if (!in.U32(&v)) return false;
        // With a limit of zero, one record is already a fault. The array is in its owner's field
        // before this point, so a failed read leaves it to be freed with the group.
        if (v >= limit) return in.Fail(what);
        (*out)[i] = static_cast<uint16_t>(v);
    }
    return true;
}

bool ReadPoints(Reader& in, uint64_t count, float** out) {
    *out = NewArray<float>(count * 2);
    for (uint64_t i = 0; i < count * 2; ++i)
        if (!in.F32(&(*out)[i])) return false;
    return true;
}

// Releases the arrays but not the group itself, which lives by value inside the subshape's array.
void FreeGroup(SWF_TriangleGroup* g) {
    MM_FREE(g->edges);
    for (SWF_TrianglePart* p : {&g->fill, &g->line}) {
        MM_FREE(p->vertices);
        MM_FREE(p->triangles);
        MM_FREE(p->fringeEdges);
        MM_FREE(p->fringeOffsets);
    }
}

// Reads the styles and counts, checks them all, and only then allocates. The two style counts come
// from the enclosing subshape, so a group that passes cannot index outside its style or colour
// array.
bool ReadGroup(Context& c, SWF_TriangleGroup* g, uint32_t fillStyles, uint32_t lineColours) {
    Reader& in = c.in;
    // V, E, T, LV, LT; FE, FO from version 5; LE, LO from version 6.
    uint32_t words[9] = {};
    // Counts an older version does not store stay zero from the initialiser above, so its fringe
    // arrays come out empty and null.
    const int count = c.version >= 6 ? 9 : (c.version >= 5 ? 7 : 5);
    int32_t fill, line;
    if (!in.U32(&g->header0) || !in.S32(&fill) || !in.S32(&line)) return false;
    for (int i = 0; i < count; ++i)
        if (!in.U32(&words[i])) return false;
    // Any negative index becomes -1, the one value for no style; -5 and -1 therefore read the
    // same.
    g->fillStyle = fill < 0 ? -1 : fill;
    g->lineStyle = line < 0 ? -1 : line;
    if (g->fillStyle >= 0 && static_cast<uint32_t>(g->fillStyle) >= fillStyles)
        return in.Fail("a triangle group names a fill style the subshape does not have");
    if (g->lineStyle >= 0 && static_cast<uint32_t>(g->lineStyle) >= lineColours)
        return in.Fail("a triangle group names a line style the subshape does not have");
    // The counts are widened to 64 bits before the sum below. Even nine counts near 2^32 times 12
    // stay far under 2^64, so the total cannot wrap and slip past the check.
    const uint64_t V = words[0], E = words[1], T = words[2], LV = words[3], LT = words[4];
    const uint64_t FE = words[5], FO = words[6], LE = words[7], LO = words[8];
    // Points are two floats and edges two indices, 8 bytes each; triangles are three indices, 12
    // bytes. With V = 4, E = 4 and T = 2 and the rest zero, the arrays need 8 * 8 + 2 * 12 = 88
    // bytes.
    const uint64_t need = (V + E + LV + FE + FO + LE + LO) * 8 + (T + LT) * 12;
    if (need > in.Left()) return in.Fail("a triangle group's arrays are longer than the data");
    g->fill.vertexCount = static_cast<uint32_t>(V);
    g->edgeCount = static_cast<uint32_t>(E);
    g->fill.triangleCount = static_cast<uint32_t>(T);
    g->line.vertexCount = static_cast<uint32_t>(LV);
    g->line.triangleCount = static_cast<uint32_t>(LT);
    g->fill.fringeEdgeCount = static_cast<uint32_t>(FE);
    g->fill.fringeOffsetCount = static_cast<uint32_t>(FO);
    g->line.fringeEdgeCount = static_cast<uint32_t>(LE);
    g->line.fringeOffsetCount = static_cast<uint32_t>(LO);
    // Line triangles reach only the line vertices the renderer transforms.
    const uint64_t lineLimit = std::min<uint64_t>(LV, kSWFMaxGroupVertices);
    // The operands run left to right and stop at the first failure, so their order is the order of
    // the arrays in the data and must not change. Fringe edges come before their offsets, yet can
    // be checked already because the offset count is known from the head. Each is held below both
    // the vertex and the offset count, as the drawer uses one index for both arrays.
    return ReadPoints(in, V, &g->fill.vertices) &&
           ReadIndices(in, E, 2, V, &g->edges, "an edge names a vertex the group does not have") &&
           ReadIndices(in, T, 3, V, &g->fill.triangles, "a fill triangle names a vertex the group does not have") &&
           ReadPoints(in, LV, &g->line.vertices) &&
           ReadIndices(in, LT, 3, lineLimit, &g->line.triangles,
                       "a line triangle names a line vertex the group does not have") &&
           ReadIndices(in, FE, 2, std::min(V, FO), &g->fill.fringeEdges,
                       "a fill fringe edge names a vertex without a fringe offset") &&
           ReadPoints(in, FO, &g->fill.fringeOffsets) &&
           ReadIndices(in, LE, 2, std::min(lineLimit, LO), &g->line.fringeEdges,
                       "a line fringe edge names a line vertex without a fringe offset") &&
           ReadPoints(in, LO, &g->line.fringeOffsets);
}

// The type field tells which record the pointer really leads to, so it has to be set before any
// read that can fail. Null entries, left by unknown style types, are passed over.
void FreeFillStyle(SWF_FillStyle* style) {
    if (style == nullptr) return;
    if (style->type == SWF_FILL_GRADIENT) {
        auto* g = static_cast<SWF_FillStyleGradient*>(style);
        MM_FREE(g->records);
        if (g->textureId >= 0) TextureFree(g->textureId);
    }
    MM_FREE(style);
}

// The first bitmap item with that id among the items read so far.
int32_t FindBitmapItem(const Context& c, int32_t id) {
    // itemsRead is the index of the item being read, so neither that item nor a later one is
    // found. A bitmap must therefore stand before the shapes that fill with it.
    for (uint32_t i = 0; i < c.itemsRead; ++i)
        if (c.items[i] != nullptr && c.items[i]->type == SWF_ITEM_BITMAP && c.items[i]->id == id)
            return static_cast<int32_t>(i);
    return -1;
}

void BuildGradientTexture(SWF_FillStyleGradient* g) {
    // Room for the full square is taken whatever the gradient kind; SWF_GradientTexels reports the
    // width and height it really filled, and only that much is uploaded.
    uint32_t* texels = static_cast<uint32_t*>(
        MM_ALLOC(sizeof(uint32_t) * kSWFRadialGradientSize * kSWFRadialGradientSize));
    int w = 0, h = 0;
    SWF_GradientTexels(g, texels, &w, &h);
    g->textureId = TextureCreate(w, h, texels, w * h * 4);
    // The texture pointer is kept beside the id, since the drawer tests and binds the pointer
    // while FreeFillStyle releases by the id.
    g->texture = g->textureId >= 0 ? TextureGetGL(g->textureId) : nullptr;
    MM_FREE(texels);
}

// Puts the new record in *out before reading its fields. On failure the subshape already holds it,
// and freeing the subshape releases it.
bool ReadFillStyle(Context& c, SWF_FillStyle** out) {
    Reader& in = c.in;
    uint32_t type;
    if (!in.U32(&type)) return false;
    float six[6];
    if (type == SWF_FILL_SOLID) {
        auto* s = NewRecord<SWF_FillStyleSolid>();
        *out = s;
        s->type = SWF_FILL_SOLID;
        return in.U32(&s->colour);
    }
    if (type == SWF_FILL_GRADIENT) {
        auto* g = NewRecord<SWF_FillStyleGradient>();
        *out = g;
        g->type = SWF_FILL_GRADIENT;
        // Set before anything can fail: zero would count as a texture, and FreeFillStyle would
        // release one this gradient never made.
        g->textureId = -1;
        g->pageEntry = -1;
        uint32_t kind;
        if (!in.U32(&kind)) return false;
        g->gradientKind = static_cast<int32_t>(kind);
        if (c.version >= 8) {
            if (!in.S32(&g->pageEntry)) return false;
            if (!PageEntryIndexOk(c, g->pageEntry)) return in.Fail("a gradient names a page entry the sprite does not have");
        }
        // Six matrix floats are used and the 12 bytes after them are passed over.
        if (!in.Floats(six, 6) || !in.Skip(12) || !in.U32(&g->recordCount)) return false;
        SWF_MatrixFromSix(six, g->matrix);
        if (g->recordCount == 0) return in.Fail("a gradient has no colours");
        if (!in.Fits(g->recordCount, kGradientRecordBytes, "a gradient has more colours than the data holds"))
            return false;
        g->records = NewArray<SWF_GradientRecord>(g->recordCount);
        for (uint32_t i = 0; i < g->recordCount; ++i)
            if (!in.U32(&g->records[i].ratio) || !in.U32(&g->records[i].colour)) return false;
        // Runs last because the texels are worked out from the finished record. It is built even
        // when a page entry is named, though the drawer then uses the page.
        BuildGradientTexture(g);
        return true;
    }
    if (type == SWF_FILL_BITMAP) {
        auto* b = NewRecord<SWF_FillStyleBitmap>();
        *out = b;
        b->type = SWF_FILL_BITMAP;
        uint32_t id;
        if (!in.U32(&b->mode) || !in.U32(&id) || !in.Floats(six, 6) || !in.Skip(12)) return false;
        b->bitmapId = static_cast<int32_t>(id);
        // An id with no match gives -1, which is not a read error; BitmapPaint skips such a fill.
        b->itemIndex = FindBitmapItem(c, b->bitmapId);
        SWF_MatrixFromSix(six, b->matrix);
        return true;
    }
    *out = nullptr;  // a style of unknown type: none
    return true;
}

void FreeSubShape(SWF_SubShape* s) {
    // The counts may run ahead of what was read, but the slots beyond are zeroed, and the null
    // test covers an array that was not allocated.
    for (uint32_t i = 0; i < s->fillStyleCount && s->fillStyles != nullptr; ++i) FreeFillStyle(s->fillStyles[i]);
    MM_FREE(s->fillStyles);
    MM_FREE(s->lineColours);
    for (uint32_t i = 0; i < s->groupCount && s->groups != nullptr; ++i) FreeGroup(&s->groups[i]);
    MM_FREE(s->groups);
}

// Checks the three counts before allocating for any of them. Each test sees all the bytes left, so
// it is a bound on its own array and not on the sum of the three.
bool ReadSubShape(Context& c, SWF_SubShape* s) {
    Reader& in = c.in;
    uint32_t F, S, G;
    if (!in.U32(&F) || !in.U32(&S) || !in.U32(&G)) return false;
    if (!in.Fits(F, kFillStyleMinBytes, "a subshape has more fill styles than the data holds") ||
        !in.Fits(S, kColourBytes, "a subshape has more line colours than the data holds") ||
        !in.Fits(G, kGroupHeadBytes, "a subshape has more triangle groups than the data holds"))
        return false;
    s->fillStyles = NewArray<SWF_FillStyle*>(F);
    for (uint32_t i = 0; i < F; ++i) {
        // Raised before the element is read, so that a failure inside it still leaves that element
        // within the range FreeSubShape walks. Groups, subshapes, items and frames follow the same
        // rule.
        s->fillStyleCount = i + 1;
        if (!ReadFillStyle(c, &s->fillStyles[i])) return false;
    }
    s->lineColours = NewArray<uint32_t>(S);
    s->lineColourCount = S;
    for (uint32_t i = 0; i < S; ++i)
        if (!in.U32(&s->lineColours[i])) return false;
    s->groups = NewArray<SWF_TriangleGroup>(G);
    for (uint32_t i = 0; i < G; ++i) {
        s->groupCount = i + 1;
        if (!ReadGroup(c, &s->groups[i], F, S)) return false;
    }
    return true;
}

// The shape's bounds are stored as read, unlike frame bounds, which ReadFrame scales by 0.05.
bool ReadShape(Context& c, SWF_ShapeItem* shape) {
    Reader& in = c.in;
    uint32_t n;
    if (!in.Floats(shape->bounds, 4) || !in.U32(&n)) return false;
    if (!in.Fits(n, kSubShapeHeadBytes, "a shape has more subshapes than the data holds")) return false;
    shape->subshapes = NewArray<SWF_SubShape>(n);
    for (uint32_t i = 0; i < n; ++i) {
        shape->subshapeCount = i + 1;
        if (!ReadSubShape(c, &shape->subshapes[i])) return false;
    }
    return true;
}

bool ReadBitmap(Context& c, SWF_BitmapItem* b) {
    Reader& in = c.in;
    uint32_t format, width, height;
    if (!in.U32(&format) || !in.U32(&width) || !in.U32(&height)) return false;
    b->width = static_cast<int32_t>(width);
    b->height = static_cast<int32_t>(height);
    // From version 8 the pixels lie on a texture page, so the record ends after the page entry
    // index and no texture is made.
    if (c.version >= 8) {
        if (!in.S32(&b->pageEntry)) return false;
        if (!PageEntryIndexOk(c, b->pageEntry)) return in.Fail("a bitmap names a page entry the sprite does not have");
        return true;
    }
    uint32_t length[3];
    if (!in.U32(&length[0]) || !in.U32(&length[1]) || !in.U32(&length[2])) return false;
    const uint8_t* block[3];
    // All three lengths come first and then the three blocks back to back, with one padding after
    // the last. The blocks stay in place and are used only during the decode below.
    for (int i = 0; i < 3; ++i)
        if (!in.Bytes(length[i], &block[i])) return false;
    if (!in.Pad4()) return false;
    const char* error = nullptr;
    // A rejected bitmap is reported at the position after its blocks and padding, since the reader
    // has already moved past them.
    if (!VectorBitmap_Decode(b, format, width, height, c.jpegTables, c.jpegTablesLength, block[0], length[0],
                             block[1], length[1], block[2], length[2], &error))
        return in.Fail(error);
    return true;
}

// A placeholder item is neither shape nor bitmap, so just its record is released. The bitmap's
// textureId of -1 marks one without a texture.
void FreeItem(SWF_DictionaryItem* item) {
    if (item == nullptr) return;
    if (SWF_ShapeItem* shape = SWF_AsShape(item)) {
        for (uint32_t i = 0; i < shape->subshapeCount && shape->subshapes != nullptr; ++i)
            FreeSubShape(&shape->subshapes[i]);
        MM_FREE(shape->subshapes);
    } else if (SWF_BitmapItem* bitmap = SWF_AsBitmap(item)) {
        if (bitmap->textureId >= 0) TextureFree(bitmap->textureId);
    }
    MM_FREE(item);
}

// An item of another type becomes a placeholder with type 0 and id 0 and takes no bytes beyond its
// two head words. It keeps its place in the array, so item indices in frame objects still line up.
bool ReadItem(Context& c, SWF_DictionaryItem** out) {
    Reader& in = c.in;
    uint32_t type, id;
    if (!in.U32(&type) || !in.U32(&id)) return false;
    if (type == SWF_ITEM_SHAPE) {
        auto* shape = NewRecord<SWF_ShapeItem>();
        *out = shape;
        shape->type = SWF_ITEM_SHAPE;
        shape->id = static_cast<int32_t>(id);
        return ReadShape(c, shape);
    }
    if (type == SWF_ITEM_BITMAP) {
        auto* bitmap = NewRecord<SWF_BitmapItem>();
        *out = bitmap;
        bitmap->type = SWF_ITEM_BITMAP;
        bitmap->id = static_cast<int32_t>(id);
        bitmap->textureId = -1;
        bitmap->pageEntry = -1;
        return ReadBitmap(c, bitmap);
    }
    *out = NewRecord<SWF_DictionaryItem>();  // type 0, id 0
    return true;
}

// Reads the object count and bounds, then the objects. The itemIndex is stored unchecked, so users
// have to test it, as VectorPrepareShape does.
bool ReadFrame(Reader& in, SWF_Frame* frame) {
    uint32_t k;
    float bounds[4];
    if (!in.U32(&k) || !in.Floats(bounds, 4)) return false;
    if (!in.Fits(k, kFrameObjectBytes, "a frame has more objects than the data holds")) return false;
    // Twentieths of a pixel become pixels: 2000 gives 100. The order in the data is minimum and
    // maximum x, then minimum and maximum y.
    frame->minX = bounds[0] * 0.05f;
    frame->maxX = bounds[1] * 0.05f;
    frame->minY = bounds[2] * 0.05f;
    frame->maxY = bounds[3] * 0.05f;
    frame->objects = NewArray<SWF_FrameObject>(k);
    frame->objectCount = static_cast<int32_t>(k);
    for (uint32_t i = 0; i < k; ++i) {
        SWF_FrameObject* o = &frame->objects[i];
        int32_t w[12];
        for (int32_t& v : w)
            if (!in.S32(&v)) return false;
        float b[4], six[6];
        if (!in.Floats(b, 4) || !in.Floats(six, 6) || !in.Skip(12)) return false;
        o->present = w[0];
        o->itemIndex = w[1];
        o->depth = w[2];
        o->clipDepth = w[3];
        o->colourMultiply = {w[4], w[5], w[6], w[7]};
        o->colourAdd = {w[8], w[9], w[10], w[11]};
        // The additive colour with its first entry zeroed. It goes to the outer fringe vertices,
        // where colourAdd goes to the inner ones.
        o->fringeAdd = {0, w[9], w[10], w[11]};
        for (int j = 0; j < 4; ++j) o->bounds[j] = b[j] * 0.05f;
        SWF_MatrixFromSix(six, o->matrix);
    }
    return true;
}

// The mask count and size sit in the timeline's head, before the frames, while the masks
// themselves follow the last frame; so they are handed back for ReadMasks.
bool ReadTimeline(Reader& in, SWF_Timeline* t, uint32_t* maskCount, uint32_t* width, uint32_t* height) {
    uint32_t frames;
    float bounds[4];
    if (!in.U32(&t->word) || !in.U32(&frames) || !in.Floats(bounds, 4) || !in.U32(maskCount) ||
        !in.U32(width) || !in.U32(height))
        return false;
    if (!in.Fits(frames, kFrameHeadBytes, "the timeline has more frames than the data holds")) return false;
    t->minX = bounds[0] * 0.05f;
    t->maxX = bounds[1] * 0.05f;
    t->minY = bounds[2] * 0.05f;
    t->maxY = bounds[3] * 0.05f;
    t->frames = NewArray<SWF_Frame>(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        t->frameCount = static_cast<int32_t>(i + 1);
        if (!ReadFrame(in, &t->frames[i])) return false;
    }
    return true;
}

// Each run byte b stands for (b AND 0x7F) + 1 bytes of b / 128; a run that
// would pass the end of the mask is cut there.
void ExpandMask(const uint8_t* runs, uint32_t length, uint8_t* mask, uint64_t size) {
    uint64_t at = 0;
    for (uint32_t i = 0; i < length && at < size; ++i) {
        // 0x83 gives 4 bytes of 1 and 0x03 gives 4 bytes of 0. With 2 bytes of the mask left,
        // either run is cut to 2. If the runs stop early, the rest keeps the zeros of the cleared
        // allocation.
        const uint64_t n = std::min<uint64_t>((runs[i] & 0x7F) + 1, size - at);
        std::memset(mask + at, runs[i] >> 7, n);
        at += n;
    }
}

// Walks the masks whether or not they are wanted, so a bad length is found in both cases.
bool ReadMasks(Reader& in, uint32_t count, bool expand, int64_t width, int64_t height, VectorReadResult* r) {
    if (!in.Fits(count, kMaskHeadBytes, "there are more masks than the data holds")) return false;
    const uint64_t size = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (expand) {
        r->masks = NewArray<CMask>(count);
        // Set to the full count at once: entries not reached yet have null bytes, so freeing after
        // a failure can walk them all.
        r->maskCount = static_cast<int32_t>(count);
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length;
        const uint8_t* runs;
        if (!in.U32(&length) || !in.Bytes(length, &runs) || !in.Pad4()) return false;
        if (!expand) continue;
        // The runs must be able to cover the mask: the data bounds what a
        // mask may take.
        if (size > static_cast<uint64_t>(length) * kMaskRunMax)
            return in.Fail("a mask is larger than its run-length data can fill");
        // By now the size is at most 128 times the run length: a 64 by 64 mask has 4096 bytes and
        // needs at least 32 run bytes.
        r->masks[i].size = static_cast<int32_t>(size);
        r->masks[i].bytes = static_cast<uint8_t*>(MM_ALLOC_CLEAR(size + 1));
        ExpandMask(runs, length, r->masks[i].bytes, size);
    }
    return true;
}

}  // namespace

// Serves both a finished result and a partly read one, where entries not yet made are null.
void VectorData_FreeItems(SWF_DictionaryItem** items, int32_t count) {
    if (items == nullptr) return;
    for (int32_t i = 0; i < count; ++i) FreeItem(items[i]);
    MM_FREE(items);
}

void VectorData_FreeTimeline(SWF_Timeline* timeline) {
    if (timeline == nullptr) return;
    for (int32_t i = 0; i < timeline->frameCount && timeline->frames != nullptr; ++i)
        MM_FREE(timeline->frames[i].objects);
    MM_FREE(timeline->frames);
    MM_FREE(timeline);
}

void VectorData_FreeMasks(CMask* masks, int32_t count) {
    if (masks == nullptr) return;
    for (int32_t i = 0; i < count; ++i) MM_FREE(masks[i].bytes);
    MM_FREE(masks);
}

// Reads in the order of the data: optional version, JPEG tables, items, timeline, masks. What is
// built hangs from *result from the start, so one clean-up after the lambda covers a failure at
// any point.
bool VectorData_Read(const uint8_t* data, uint64_t length, const VectorReadOptions& options,
                     VectorReadResult* result, const char** error, uint64_t* errorAt) {
    *result = VectorReadResult{};
    // Null data counts as empty, so the first read fails with the usual error whatever length was
    // given.
    Reader in(data, data != nullptr ? length : 0);
    Context c{in, options, 4, nullptr, 0, nullptr, 0};
    VectorReadResult& r = *result;
    bool ok = [&] {
        int32_t w0;
        if (!in.S32(&w0)) return false;
        uint32_t tables = static_cast<uint32_t>(w0);
        // A set top bit says that a version word follows, and the low 31 bits are the table
        // length: 0x80000010 means 16 bytes of tables. With the bit clear the version stays at 4.
        if (w0 < 0) {
            tables = static_cast<uint32_t>(w0) & 0x7FFFFFFFu;
            if (!in.U32(&c.version)) return false;
        }
        r.version = c.version;
        if (!in.Bytes(tables, &c.jpegTables) || !in.Pad4()) return false;
        c.jpegTablesLength = tables;
        uint32_t n;
        if (!in.U32(&n)) return false;
        if (!in.Fits(n, kItemHeadBytes, "there are more items than the data holds")) return false;
        c.items = NewArray<SWF_DictionaryItem*>(n);
        r.items = c.items;
        for (uint32_t i = 0; i < n; ++i) {
            r.itemCount = static_cast<int32_t>(i + 1);
            // Must be set before ReadItem, because FindBitmapItem searches up to this index.
            c.itemsRead = i;
            if (!ReadItem(c, &c.items[i])) return false;
        }
        r.timeline = NewRecord<SWF_Timeline>();
        uint32_t masks, width, height;
        if (!ReadTimeline(in, r.timeline, &masks, &width, &height)) return false;
        r.maskRecords = masks;
        // The size is checked only when there are masks; otherwise it is ignored and the result's
        // mask size stays zero.
        if (masks > 0) {
            r.maskWidth = width;
            r.maskHeight = height;
            if (!ImageSizeAcceptable(r.maskWidth, r.maskHeight)) return in.Fail("the mask size is out of range");
        }
        // Sprites from files are precise exactly when they carry masks.
        r.precise = options.fromDataFile ? options.precise : masks > 0;
        // Masks are still walked when they are not to be expanded, but then the result holds no
        // mask array, only maskRecords.
        return ReadMasks(in, masks, r.precise && masks > 0, r.maskWidth, r.maskHeight, &r);
    }();
    if (ok) return true;
    *error = in.Error() != nullptr ? in.Error() : "the data does not read";
    *errorAt = in.ErrorAt();
    // The counts in r cover each record begun so far. The result is cleared afterwards, so the
    // caller is left with no pointers to freed memory.
    VectorData_FreeItems(r.items, r.itemCount);
    VectorData_FreeTimeline(r.timeline);
    VectorData_FreeMasks(r.masks, r.maskCount);
    *result = VectorReadResult{};
    return false;
}
