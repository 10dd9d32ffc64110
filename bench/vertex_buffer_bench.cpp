// Script vertex buffers and surfaces on the offscreen device (Mesa's software
// rasteriser), each beside a raw OpenGL anchor measured in the same run:
// - a static mesh of 300k vertices in a 24-byte format (position, colour,
//   texture coordinate), one frame each (glFinish inside the timing): frozen
//   vertex_submit against one glDrawArrays from a static buffer object;
//   unfrozen vertex_submit against the same pieces drawn from client arrays;
//   and the same triangles through the 3D primitive list;
// - 200 surface switches a frame (set the target, one quad, reset) against
//   glBindFramebuffer + glViewport + the same quad, drawn with the surface's
//   projection (one uniform upload) so that both cover the same pixels.
// Each reports its draw calls and the bytes copied per frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/frame.h"
#include "graphics/gl/buffer_objects.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/generated_shaders.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/matrices.h"
#include "graphics/gl/shader_program.h"
#include "graphics/gl/vertex_batch.h"
#include "graphics/primitive3d.h"
#include "graphics/surfaces.h"
#include "graphics/vertex_buffers.h"
#include "graphics/vertex_formats.h"

#include "bench_device.h"

namespace {

constexpr int kMeshVertices = 300000;
constexpr int kVertexSize = 24;
// The pieces an unfrozen buffer is drawn in: as many whole triangles as the
// batch takes (16384 vertices or its bytes, whichever is less).
constexpr int kPiece = (16384 < 589824 / kVertexSize ? 16384 : 589824 / kVertexSize) / 3 * 3;
constexpr int kSwitches = 200;
constexpr int kSurfaceSize = 64;

struct MeshVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(MeshVertex) == kVertexSize, "the 24-byte format");

// Small triangles spread over the screen, so that the vertex path and not
// the fill rate is what is measured.
std::vector<MeshVertex> MakeMesh()
{
    std::vector<MeshVertex> mesh;
    mesh.reserve(kMeshVertices);
    for (int t = 0; t < kMeshVertices / 3; ++t) {
        const float x = static_cast<float>((t * 7) % (kBenchScreenWidth - 4));
        const float y = static_cast<float>((t * 13) % (kBenchScreenHeight - 4));
        const uint32_t c = 0xFF000000u | static_cast<uint32_t>(t * 2654435761u >> 8);
        mesh.push_back({x, y, 0, c, 0, 0});
        mesh.push_back({x + 3, y, 0, c, 1, 0});
        mesh.push_back({x, y + 3, 0, c, 0, 1});
    }
    return mesh;
}

struct MeshScene {
    bool opened = false, ok = false;
    std::vector<MeshVertex> mesh;
    int32_t format = -1;
    int32_t unfrozen = -1, frozen = -1;
    uint32_t anchorBuffer = 0;

    int32_t FilledBuffer()
    {
        const int32_t id = VertexBuffer_Create(static_cast<int64_t>(kMeshVertices) * kVertexSize);
        VertexBuffer* b = GetVertexBuffer(id);
        if (b == nullptr) return -1;
        VertexBuffer_Begin(b, format);
        std::memcpy(b->data, mesh.data(), mesh.size() * sizeof(MeshVertex));
        b->writeOffset = static_cast<uint32_t>(mesh.size() * sizeof(MeshVertex));
        b->vertexCount = static_cast<uint32_t>(mesh.size());
        b->endedFormat = format;
        b->buildingFormat = -1;
        return id;
    }

    bool Open()
    {
        if (opened) return ok;
        opened = true;
        if (!BenchDevice_Open(nullptr)) return false;
        VertexFormats_Install();
        VertexBuffers_Install();
        Surfaces_Install();
        mesh = MakeMesh();
        VertexFormat_Begin();
        VertexFormat_AddElement(3, 1, false);  // float3 position
        VertexFormat_AddElement(5, 2, false);  // colour
        VertexFormat_AddElement(2, 4, false);  // float2 texture coordinate
        format = VertexFormat_End();
        if (VertexFormat_Size(format) != kVertexSize) return false;
        unfrozen = FilledBuffer();
        frozen = FilledBuffer();
        if (unfrozen < 0 || frozen < 0 || !VertexBuffer_Freeze(GetVertexBuffer(frozen))) return false;
        glGenBuffers(1, &anchorBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, anchorBuffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.size() * sizeof(MeshVertex)), mesh.data(),
                     GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        ok = true;
        return true;
    }
};

MeshScene& Mesh()
{
    static MeshScene scene;
    return scene;
}

// Binds the program the device picks for the format and points its
// attributes at `base` (null: the bound array buffer), as an application
// would by hand.
void BindRaw(int32_t format, const uint8_t* base)
{
    SShaderProgram* p = GR_SelectProgram(format);
    if (p == nullptr) return;
    const VertexFormat* f = VertexFormat_Find(format);
    int locations[3] = {-1, -1, -1};
    GR_MatchFormatAttribs(p, &f->desc, locations, 3);
    const GLenum types[3] = {GL_FLOAT, GL_UNSIGNED_BYTE, GL_FLOAT};
    const int components[3] = {3, 4, 2};
    const int offsets[3] = {0, 12, 16};
    for (int i = 0; i < 3; ++i) {
        if (locations[i] < 0) continue;
        glVertexAttribPointer(static_cast<GLuint>(locations[i]), components[i], types[i], i == 1 ? GL_TRUE : GL_FALSE,
                              kVertexSize, base + offsets[i]);
    }
}

// Runs `draw` once a frame with the rasteriser's work inside the timing.
template <typename Draw>
void Frames(benchmark::State& state, Draw draw)
{
    MeshScene& s = Mesh();
    if (!s.Open()) {
        state.SkipWithError("no offscreen OpenGL context or vertex buffers");
        return;
    }
    uint64_t draws = 0, uploaded = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const uint64_t d0 = GR_DrawCallCount(), u0 = GR_BufferBytesUploaded();
        Start_Frame();
        DrawClear(0xFF000000u);
        const uint64_t rawDraws = draw(s);
        End_Frame(false);
        glFinish();
        draws += GR_DrawCallCount() - d0 + rawDraws;
        uploaded += GR_BufferBytesUploaded() - u0;
        ++frames;
    }
    state.counters["draw_calls_per_frame"] = frames > 0 ? static_cast<double>(draws) / frames : 0.0;
    state.counters["buffer_bytes_per_frame"] = frames > 0 ? static_cast<double>(uploaded) / frames : 0.0;
    state.SetItemsProcessed(frames * kMeshVertices);
}

void BM_MeshFrozenSubmit(benchmark::State& state)
{
    Frames(state, [](MeshScene& s) {
        VertexBuffer_Submit(GetVertexBuffer(s.frozen), 4, -1);
        return uint64_t{0};
    });
    state.counters["bytes_copied_per_frame"] = 0;
}

void BM_MeshAnchorStaticVBO(benchmark::State& state)
{
    Frames(state, [](MeshScene& s) {
        GR_FlushBatch();
        glBindBuffer(GL_ARRAY_BUFFER, s.anchorBuffer);
        BindRaw(s.format, nullptr);
        glDrawArrays(GL_TRIANGLES, 0, kMeshVertices);
        GR_DisableAttribs();
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return uint64_t{1};
    });
    state.counters["bytes_copied_per_frame"] = 0;
}

void BM_MeshUnfrozenSubmit(benchmark::State& state)
{
    Frames(state, [](MeshScene& s) {
        VertexBuffer_Submit(GetVertexBuffer(s.unfrozen), 4, -1);
        return uint64_t{0};
    });
    // Every vertex is copied into the vertex batch once.
    state.counters["bytes_copied_per_frame"] = static_cast<double>(kMeshVertices) * kVertexSize;
}

void BM_MeshAnchorClientArrays(benchmark::State& state)
{
    Frames(state, [](MeshScene& s) {
        GR_FlushBatch();
        const auto* base = reinterpret_cast<const uint8_t*>(s.mesh.data());
        uint64_t calls = 0;
        for (int first = 0; first < kMeshVertices; first += kPiece) {
            const int n = kMeshVertices - first < kPiece ? kMeshVertices - first : kPiece;
            BindRaw(s.format, base + static_cast<size_t>(first) * kVertexSize);
            glDrawArrays(GL_TRIANGLES, 0, n);
            ++calls;
        }
        GR_DisableAttribs();
        return calls;
    });
    state.counters["bytes_copied_per_frame"] = 0;
}

// The same triangles through d3d_primitive_begin .. d3d_primitive_end.
void BM_MeshPrimitiveList(benchmark::State& state)
{
    Frames(state, [](MeshScene& s) {
        GR_D3D_Primitive_Begin(4, -1);
        for (const MeshVertex& v : s.mesh) GR_D3D_Vertex_Texture_Colour(v.colour & 0xFFFFFFu, v.x, v.y, v.z, v.u, v.v, 1.0f);
        GR_D3D_Primitive_End();
        return uint64_t{0};
    });
}

BENCHMARK(BM_MeshFrozenSubmit)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshAnchorStaticVBO)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshUnfrozenSubmit)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshAnchorClientArrays)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshPrimitiveList)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- surfaces

struct SwitchScene {
    bool opened = false, ok = false;
    int surface = -1;
    GLuint texture = 0, framebuffer = 0;
    // The matrices the engine draws into the surface with.
    float matrices[MATRIX_COUNT * 16] = {};

    bool Open()
    {
        if (opened) return ok;
        opened = true;
        if (!Mesh().Open()) return false;
        surface = SurfaceCreate(kSurfaceSize, kSurfaceSize, -1);
        if (surface < 0 || !SurfaceSetTarget(0, surface)) return false;
        std::memcpy(matrices, GR_GetMatrixStore(), sizeof matrices);
        SurfaceResetTarget();
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSurfaceSize, kSurfaceSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return ok;
    }
};

struct QuadVertex {
    float x, y, z;
    uint32_t colour;
};

void Quad(QuadVertex* v, float size)
{
    const float p[6][2] = {{0, 0}, {size, 0}, {size, size}, {size, size}, {0, size}, {0, 0}};
    for (int i = 0; i < 6; ++i) v[i] = {p[i][0], p[i][1], 0.0f, 0xFF00FF00u};
}

template <typename Switch>
void SwitchFrames(benchmark::State& state, Switch one)
{
    static SwitchScene scene;
    if (!scene.Open()) {
        state.SkipWithError("no offscreen OpenGL context or framebuffer");
        return;
    }
    uint64_t draws = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const uint64_t d0 = GR_DrawCallCount();
        uint64_t raw = 0;
        Start_Frame();
        GLint frame = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &frame);
        for (int i = 0; i < kSwitches; ++i) raw += one(scene, static_cast<GLuint>(frame));
        End_Frame(false);
        glFinish();
        draws += GR_DrawCallCount() - d0 + raw;
        ++frames;
    }
    state.counters["draw_calls_per_frame"] = frames > 0 ? static_cast<double>(draws) / frames : 0.0;
    state.SetItemsProcessed(frames * kSwitches);
}

void BM_SurfaceSwitches(benchmark::State& state)
{
    SwitchFrames(state, [](SwitchScene& s, GLuint) {
        SurfaceSetTarget(0, s.surface);
        auto* v = static_cast<QuadVertex*>(GR_AllocVerts(4, nullptr, 16, 6));
        Quad(v, 16.0f);
        SurfaceResetTarget();
        return uint64_t{0};
    });
}

void BM_SurfaceSwitchesAnchorRawFramebuffer(benchmark::State& state)
{
    SwitchFrames(state, [](SwitchScene& s, GLuint frame) {
        GR_FlushBatch();
        glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
        glViewport(0, 0, kSurfaceSize, kSurfaceSize);
        QuadVertex v[6];
        Quad(v, 16.0f);
        SShaderProgram* p = GR_SelectProgram(16);
        if (p != nullptr) {
            if (p->uniformLocations[SU_MATRICES] != -1)
                glUniformMatrix4fv(p->uniformLocations[SU_MATRICES], MATRIX_COUNT, GL_FALSE, s.matrices);
            const auto* b = reinterpret_cast<const uint8_t*>(v);
            if (p->positionLocation >= 0)
                glVertexAttribPointer(static_cast<GLuint>(p->positionLocation), 3, GL_FLOAT, GL_FALSE, 16, b);
            if (p->colourLocation >= 0)
                glVertexAttribPointer(static_cast<GLuint>(p->colourLocation), 4, GL_UNSIGNED_BYTE, GL_TRUE, 16, b + 12);
            glDrawArrays(GL_TRIANGLES, 0, 6);
            GR_DisableAttribs();
        }
        glBindFramebuffer(GL_FRAMEBUFFER, frame);
        glViewport(0, 0, kBenchScreenWidth, kBenchScreenHeight);
        return uint64_t{1};
    });
}

BENCHMARK(BM_SurfaceSwitches)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SurfaceSwitchesAnchorRawFramebuffer)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
