// CSprite's vector side: reading vector data from the SPRT chunk or a
// ".zrs" file into the sprite, freeing it, and the shape point test of
// collision_shape.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "foundation/console.h"
#include "foundation/data_bytes.h"
#include "foundation/io/file_io.h"
#include "foundation/memory_manager.h"
#include "foundation/point_in_triangle.h"
#include "foundation/saturate.h"
#include "graphics/gl/matrices.h"
#include "graphics/texture_table.h"
#include "sprite/sprite.h"
#include "sprite/vector/vector_data.h"
#include "sprite/vector/vector_reader.h"
#include "sprite/vector/vector_render.h"

// Frees the shape items and the timeline. Pointers and count are reset at once, so a later call or
// ShapeCollisionPoint finds an empty sprite instead of freed blocks.
void CSprite::FreeVectorData() {
    // draw_shape's queued clip shapes must not outlive the shapes they draw.
    VectorShapeClips_Forget(this);
    VectorData_FreeItems(m_vectorItems, m_vectorItemCount);
    m_vectorItems = nullptr;
    m_vectorItemCount = 0;
    VectorData_FreeTimeline(m_pTimeline);
    m_pTimeline = nullptr;
}

// Moves a finished read into the sprite: items, timeline and masks change owner, and size, frame
// count, box, origin and cull radius are derived from them. The read must have succeeded, because
// the timeline is used without a null test.
void CSprite::AdoptVectorData(VectorReadResult& read, int xorigin, int yorigin) {
    FreeVectorData();
    FreeMasks();
    const bool fromFile = !m_vectorFromDataFile;
    m_vectorItems = read.items;
    m_vectorItemCount = read.itemCount;
    m_pTimeline = read.timeline;
    const SWF_Timeline* t = m_pTimeline;
    // With mask records the masks decide the size. Otherwise it is the right and bottom edge of
    // the timeline's bounds, measured from 0: bounds from 5 to 50 give 50, not 45.
    if (read.maskRecords > 0) {
        m_width = static_cast<int32_t>(read.maskWidth);
        m_height = static_cast<int32_t>(read.maskHeight);
    } else {
        m_width = SaturateInt32(t->maxX);
        m_height = SaturateInt32(t->maxY);
    }
    m_precise = read.precise;
    m_numb = t->frameCount;
    if (read.masks != nullptr) {
        m_masks = read.masks;
        m_maskCount = read.maskCount;
        m_maskLoaded = true;
        // One mask per frame only when the counts agree; with any other count the flag is false.
        m_maskPerFrame = read.maskCount == m_numb;
    }
    if (fromFile) {
        m_bboxMode = 0;
        m_preload = true;
    }
    // An entry of the data file that is not precise keeps the box and origin it already has, and
    // the two origin arguments are ignored. In the other cases the box follows the timeline's
    // bounds.
    if (fromFile || m_precise) {
        m_bbox = {SaturateInt32(t->minX), SaturateInt32(t->minY), SaturateInt32(t->maxX), SaturateInt32(t->maxY)};
        m_xorigin = xorigin;
        m_yorigin = yorigin;
    }
    m_transparent = true;
    // The cull radius is the distance from the origin to the farthest corner of the box. With a
    // box of 0,0 to 30,40 and the origin at 30,0, the corner 0,40 gives dx -30 and dy 40, so 50.
    // The arithmetic is in doubles, so extreme saturated edges cannot overflow the subtraction.
    double best = 0.0;
    for (double x : {static_cast<double>(m_bbox.left), static_cast<double>(m_bbox.right)})
        for (double y : {static_cast<double>(m_bbox.top), static_cast<double>(m_bbox.bottom)}) {
            const double dx = x - m_xorigin, dy = y - m_yorigin;
            best = std::max(best, std::sqrt(dx * dx + dy * dy));
        }
    m_cullRadius = SaturateInt32(best);
    // The caller's copy is emptied because the sprite now owns these blocks; two holders could
    // free them twice.
    read = VectorReadResult{};
}

// Reads with the options the sprite already carries. The old vector data is replaced only after a
// successful read, so a failure leaves it in place.
bool CSprite::LoadVectorData(const uint8_t* data, uint64_t length, int xorigin, int yorigin) {
    const VectorReadOptions options{m_vectorFromDataFile, m_precise, m_vectorPageEntryCount};
    VectorReadResult read;
    const char* error = nullptr;
    uint64_t at = 0;
    if (!VectorData_Read(data, length, options, &read, &error, &at)) {
        DebugConsole->Output("Vector sprite data does not read: %s (byte %llu)\n", error,
                             static_cast<unsigned long long>(at));
        return false;
    }
    AdoptVectorData(read, xorigin, yorigin);
    return true;
}

bool CSprite::LoadVectorFile(const char* path, int xorigin, int yorigin) {
    if (path == nullptr) return false;
    int32_t length = 0;
    uint8_t* data = nullptr;
    // The save area is asked first, so a file there takes precedence over one of the same name in
    // the bundle.
    if (FileExistsInSaveArea(path)) data = LoadFileFromSaveArea(path, &length);
    else if (FileExistsInBundle(path)) data = LoadFileFromBundle(path, &length);
    if (data == nullptr) return false;
    VectorReadResult read;
    const char* error = nullptr;
    uint64_t at = 0;
    // A negative length becomes 0; cast directly to 64 bits it would turn into a huge size.
    const bool ok = VectorData_Read(data, length > 0 ? static_cast<uint64_t>(length) : 0,
                                    VectorReadOptions{false, false, 0}, &read, &error, &at);
    // The file buffer is released before the result is adopted, so nothing in the result may point
    // into it.
    MM_FREE(data);
    if (!ok) {
        DebugConsole->Output("Vector sprite file %s does not read: %s (byte %llu)\n", path, error,
                             static_cast<unsigned long long>(at));
        return false;
    }
    // The sprite keeps nothing of what it was (its name and index are set again by the table).
    const char* name = m_pName;
    const int32_t index = m_index;
    // Clearing waits until the read has succeeded, so a missing or unreadable file leaves the
    // sprite as it was.
    Clear();
    m_pName = name;
    m_index = index;
    AdoptVectorData(read, xorigin, yorigin);
    m_kind = SPRITE_VECTOR;
    return true;
}

// The kind data of an SPRT vector entry: a version word, from version 8 the
// page entries its bitmaps and gradients name, then the vector data up to
// `end`. Data that does not read leaves the sprite empty and the game goes on.
bool CSprite::LoadVectorBlock(const uint8_t* file, uint64_t fileSize, uint64_t at, uint64_t end, uint64_t entry) {
    // Answers true although the load failed: the caller carries on with an empty sprite. `entry`
    // serves only to name the place in the message.
    auto refuse = [&](const char* what) {
        ErrorConsole->Output("The vector sprite at %llu in the SPRT chunk is left empty: %s\n",
                             static_cast<unsigned long long>(entry), what);
        Clear();
        return true;
    };
    uint32_t version;
    if (!ReadU32At(file, end, at, &version)) return refuse("its block ends early");
    at += 4;
    if (version >= 8) {
        uint32_t k;
        if (!ReadU32At(file, end, at, &k)) return refuse("its block ends early");
        at += 4;
        // The product is formed in 64 bits; in 32 bits a count of 0x40000000 would wrap to 0 and
        // pass. Testing before the allocation also bounds its size by the bytes really present.
        if (!RangeFits(end, at, static_cast<uint64_t>(k) * 4)) return refuse("it lists more page entries than the chunk holds");
        // The extra byte keeps the request above zero when k is 0. Cleared memory matters because
        // entries with offset 0 are skipped below and must read as null.
        m_vectorPageEntries =
            static_cast<ZRTPageEntry**>(MM_ALLOC_CLEAR(static_cast<uint64_t>(k) * sizeof(ZRTPageEntry*) + 1));
        m_vectorPageEntryCount = static_cast<int32_t>(k);
        for (uint32_t i = 0; i < k; ++i) {
            const uint32_t off = LoadU32(file + at + static_cast<uint64_t>(i) * 4);
            if (off == 0) continue;
            // Offsets count from the start of the file, not of this block, so they are checked
            // against the file size rather than `end`.
            if (!RangeFits(fileSize, off, sizeof(ZRTPageEntry)) || !PageEntryAligned(file + off))
                return refuse("a page entry lies outside the file");
            // The table points straight into the file image, which therefore has to stay loaded as
            // long as these entries are used.
            m_vectorPageEntries[i] = reinterpret_cast<ZRTPageEntry*>(const_cast<uint8_t*>(file) + off);
        }
        at += static_cast<uint64_t>(k) * 4;
    }
    // Set before AdoptVectorData, which reads it to decide whether the box, preload flag and
    // origin are overwritten.
    m_vectorFromDataFile = true;
    VectorReadResult read;
    const char* error = nullptr;
    uint64_t errorAt = 0;
    if (!VectorData_Read(file + at, end - at, {true, m_precise, m_vectorPageEntryCount}, &read, &error, &errorAt)) {
        char what[256];
        snprintf(what, sizeof what, "its vector data does not read: %s (byte %llu of %llu)", error,
                 static_cast<unsigned long long>(errorAt), static_cast<unsigned long long>(end - at));
        return refuse(what);
    }
    AdoptVectorData(read, m_xorigin, m_yorigin);
    m_kind = SPRITE_VECTOR;
    return true;
}

// Tests a point against the filled triangles of the first item with this id, placed by scale,
// rotation and position. An unknown id or an item that is no shape answers false.
bool CSprite::ShapeCollisionPoint(int shapeId, float x, float y, float angle, float scaleX, float scaleY, float px,
                                  float py) const {
    const SWF_ShapeItem* shape = nullptr;
    for (int32_t i = 0; i < m_vectorItemCount && m_vectorItems != nullptr; ++i)
        if (m_vectorItems[i] != nullptr && m_vectorItems[i]->id == shapeId) {
            shape = SWF_AsShape(m_vectorItems[i]);
            break;
        }
    if (shape == nullptr) return false;
    float scale[16], rotate[16], translate[16], partial[16], m[16];
    // The factor 0.05 makes 20 shape units one unit of the room: at scale 1 a vertex at 200 lands
    // 10 from the shape's origin.
    MatrixScaling(scale, 0.05f * scaleX, 0.05f * scaleY, 1.0f);
    MatrixRotationZ(rotate, angle);
    MatrixTranslation(translate, x, y, 0.0f);
    // Points are multiplied as row vectors, so the leftmost matrix acts first: scale, then rotate,
    // then move. In another order the position itself would be scaled or turned.
    MatrixMultiply(partial, scale, rotate);
    MatrixMultiply(m, partial, translate);
    // Main thread only: one scratch buffer of transformed points.
    static std::unique_ptr<float[]> s_points;
    if (!s_points) s_points.reset(new float[kSWFMaxGroupVertices * 2]);
    float* points = s_points.get();
    for (uint32_t s = 0; s < shape->subshapeCount; ++s) {
        const SWF_SubShape& sub = shape->subshapes[s];
        for (uint32_t g = 0; g < sub.groupCount; ++g) {
            const SWF_TrianglePart& fill = sub.groups[g].fill;
            if (sub.groups[g].fillStyle < 0 || fill.triangleCount == 0) continue;
            // Capped at the scratch buffer's capacity; triangles that name a vertex beyond the cap
            // are skipped below.
            const uint32_t n = std::min(fill.vertexCount, kSWFMaxGroupVertices);
            for (uint32_t v = 0; v < n; ++v) {
                const float vx = fill.vertices[v * 2], vy = fill.vertices[v * 2 + 1];
                points[v * 2] = vx * m[0] + vy * m[4] + m[12];
                points[v * 2 + 1] = vx * m[1] + vy * m[5] + m[13];
            }
            for (uint32_t t = 0; t < fill.triangleCount; ++t) {
                const uint16_t* tri = &fill.triangles[t * 3];
                // Indices are below the vertex count; with more than 65536
                // vertices they were kept as 16 bits and stay in the buffer.
                if (tri[0] >= n || tri[1] >= n || tri[2] >= n) continue;
                // The first triangle hit settles the answer, so overlapping fills do not cancel
                // each other.
                if (PointInTriangle(px, py, points[tri[0] * 2], points[tri[0] * 2 + 1], points[tri[1] * 2],
                                    points[tri[1] * 2 + 1], points[tri[2] * 2], points[tri[2] * 2 + 1]))
                    return true;
            }
        }
    }
    return false;
}
