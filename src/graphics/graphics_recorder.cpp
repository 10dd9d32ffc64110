/*
 * Collects 36-byte vertices into triangle, line and point lists and replays them at an offset. The
 * first draw copies the triangles into buffer objects, which later draws reuse, while lines and
 * points are copied into the shared batch at each draw. Recolouring edits the lists and drops the
 * buffers, so the next draw builds them again. Add all triangles before the first draw, since
 * buffers are built only while there are none.
 */
#include "graphics/graphics_recorder.h"

#include <cstring>

#include "graphics/frame.h"
#include "graphics/gl/buffer_objects.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/gl/matrices.h"

namespace {

void ReleaseBuffers(GraphicsRecording* r)
{
    for (auto& [name, count] : r->buffers) GR_BufferDelete(name);
    r->buffers.clear();
}

void BuildBuffers(GraphicsRecording* r)
{
    // The list stays in memory after the upload because recolouring works on it, so its spare
    // capacity is given back.
    r->triangles.shrink_to_fit();
    const size_t total = r->triangles.size();
    // GR_RECORDING_PIECE is a multiple of 3, so no triangle is split between buffers: 2,500,002
    // vertices become 999,999, 999,999 and 500,004.
    for (size_t at = 0; at < total; at += GR_RECORDING_PIECE) {
        const size_t n = total - at < static_cast<size_t>(GR_RECORDING_PIECE) ? total - at : GR_RECORDING_PIECE;
        uint32_t name = GR_BufferCreate();
        if (name == 0) continue;
        GR_BufferUpload(name, r->triangles.data() + at, n * sizeof(GRVertex36), false);
        r->buffers.emplace_back(name, static_cast<int>(n));
    }
}

// Lines and points through the batch, in pieces that fit it.
void DrawThroughBatch(const std::vector<GRVertex36>& v, int kind, GLTexture* texture)
{
    // A full piece of 16,384 vertices at 36 bytes takes 589,824 bytes, exactly GR_BATCH_BYTES. For
    // lines the piece must be even, or the two ends of a line would land in different pieces.
    int piece = GR_BATCH_CAPACITY;
    if (kind == 2) piece &= ~1;
    for (size_t at = 0; at < v.size(); at += static_cast<size_t>(piece)) {
        const int n = v.size() - at < static_cast<size_t>(piece) ? static_cast<int>(v.size() - at) : piece;
        void* dst = GR_AllocVerts(kind, texture, 36, n);
        if (dst != nullptr) std::memcpy(dst, v.data() + at, sizeof(GRVertex36) * static_cast<size_t>(n));
    }
}

}  // namespace

void GraphicsRecorder_Add(GraphicsRecording* r, int kind, int n, const GRVertex36* p)
{
    if (r == nullptr || n <= 0 || p == nullptr) return;
    switch (kind) {
    case 2:
        r->lines.insert(r->lines.end(), p, p + n);
        break;
    case 4:
        r->triangles.insert(r->triangles.end(), p, p + n);
        break;
    case 3:
        // n points give n - 1 separate lines; a single point gives none.
        for (int i = 0; i + 1 < n; ++i) {
            r->lines.push_back(p[i]);
            r->lines.push_back(p[i + 1]);
        }
        break;
    case 5:
        for (int i = 0; i + 2 < n; ++i) {
            // Every second triangle of a strip winds the other way, so odd ones are stored
            // reversed: four vertices give (0, 1, 2) and (3, 2, 1), both facing the same side.
            if ((i & 1) == 0) {
                r->triangles.push_back(p[i]);
                r->triangles.push_back(p[i + 1]);
                r->triangles.push_back(p[i + 2]);
            } else {
                r->triangles.push_back(p[i + 2]);
                r->triangles.push_back(p[i + 1]);
                r->triangles.push_back(p[i]);
            }
        }
        break;
    case 6:
        // All triangles share vertex 0: five vertices give (0, 1, 2), (0, 2, 3) and (0, 3, 4).
        for (int i = 1; i + 1 < n; ++i) {
            r->triangles.push_back(p[0]);
            r->triangles.push_back(p[i]);
            r->triangles.push_back(p[i + 1]);
        }
        break;
    default:
        r->points.insert(r->points.end(), p, p + n);
        break;
    }
}

void GraphicsRecorder_Recolour(GraphicsRecording* r, uint32_t colour)
{
    if (r == nullptr || (r->colourTag & 1u) != 0) return;
    // Bit 0 of the tag means "never recolour", so it is cleared in the new colour to allow the
    // next recolouring: 0xFF0000FF is stored as 0xFF0000FE. Only vertices that still carry the old
    // tag colour change.
    colour &= ~1u;
    for (auto* list : {&r->triangles, &r->lines, &r->points})
        for (GRVertex36& v : *list)
            if (v.colour == r->colourTag) v.colour = colour;
    ReleaseBuffers(r);
    r->colourTag = colour;
}

void GraphicsRecorder_Draw(GraphicsRecording* r, float x, float y, float z)
{
    if (r == nullptr) return;
    float saved[16], t[16], moved[16];
    GetMatrix(MATRIX_WORLD, saved);
    MatrixTranslation(t, x, y, z);
    MatrixMultiply(moved, t, saved);
    SetMatrix(MATRIX_WORLD, moved);
    MarkViewBoundsDirty();
    const bool repeat = GetTextureRepeat();
    SetTextureRepeat(true);
    GR_FlushBatch();
    if (!r->triangles.empty()) {
        if (r->buffers.empty()) BuildBuffers(r);
        for (auto& [name, count] : r->buffers) {
            uint32_t cell = name;
            VertexBufferObject object{&cell, 36, 36, count, 0};
            GR_DrawVertexBufferObject(4, count, 36, r->texture, &object);
        }
    }
    DrawThroughBatch(r->lines, 2, r->texture);
    DrawThroughBatch(r->points, 1, r->texture);
    // Lines and points may still wait in the batch; they must go out before the texture repeat and
    // world matrix are put back.
    GR_FlushBatch();
    SetTextureRepeat(repeat);
    SetMatrix(MATRIX_WORLD, saved);
    MarkViewBoundsDirty();
}

// Empties the recording but does not delete the object, whose tag, key and texture stay as they
// were.
void GraphicsRecorder_Free(GraphicsRecording* r)
{
    if (r == nullptr) return;
    ReleaseBuffers(r);
    r->triangles.clear();
    r->triangles.shrink_to_fit();
    r->lines.clear();
    r->lines.shrink_to_fit();
    r->points.clear();
    r->points.shrink_to_fit();
}
