/*
 * Collects vertices in one static list and passes them on in pieces, either to the active graphics
 * recording or to the vertex batch. Begin opens the list with a kind and a texture, the vertex
 * calls append through Put, and End hands over what is left. When the list is full, Put hands it
 * over early and carries across the vertices that a strip or fan needs to go on. The shape
 * functions use the same list, opening and handing it over themselves, so a shape drawn between
 * Begin and End replaces the open primitive. Everything shares s_list, so only one primitive can
 * be built at a time.
 */
#include "graphics/primitive3d.h"

#include <cmath>
#include <cstring>

#include "graphics/gl/gl_device.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/graphics_recorder.h"

void (*g_D3DHandOverObserver)(int kind, int count, const GRVertex36* vertices) = nullptr;

namespace {

struct PrimitiveList {
    GRVertex36 vertices[GR_PRIMITIVE_LIST_SIZE];
    int count = 0;
    int kind = 0;
    int64_t texture = -1;  // the handle; resolved again at every hand-over
    // Kept from Open so that MapUV can place each texture coordinate without resolving the handle
    // for every vertex.
    GRTextureRef ref{};
    int capacity = GR_PRIMITIVE_LIST_SIZE;
    GraphicsRecording* recording = nullptr;
};

PrimitiveList s_list;
bool s_usedDrawColour = false;

// Bit 0 is cleared here and set in GivenColour, so a finished vertex still shows which source its
// colour came from. Writing the colour any other way would lose that mark.
uint32_t DrawColourWord()
{
    s_usedDrawColour = true;
    return DrawGetColour() & ~1u;
}

// The alpha argument replaces the top byte of the colour: 0.5 gives 127.5, truncated to 127.
uint32_t GivenColour(uint32_t colour, float alpha)
{
    float a = alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha);
    // NaN passes both comparisons above unchanged, and converting it to an integer is undefined.
    if (a != a) a = 0.0f;
    const uint32_t a8 = static_cast<uint32_t>(a * 255.0f);
    return ((colour | 1u) & 0xFFFFFFu) | (a8 << 24);
}

// Turns a coordinate within the texture page entry into one on the whole page. With x 64,
// targetWidth 32 and a page width of 256, u = 0.5 becomes (64 + 16) / 256 = 0.3125. Plain
// textures, and pages without a size to divide by, keep their coordinates.
void MapUV(float* u, float* v)
{
    if (!s_list.ref.isPageEntry || s_list.ref.width <= 0.0f || s_list.ref.height <= 0.0f) return;
    *u = (s_list.ref.x + s_list.ref.targetWidth * *u) / s_list.ref.width;
    *v = (s_list.ref.y + s_list.ref.targetHeight * *v) / s_list.ref.height;
}

// Discards whatever the list still held. A handle that doesn't resolve leaves texture at -1 and
// ref empty, so coordinates stay unmapped. The active recording is left as it was.
void Open(int kind, int64_t texture)
{
    s_list.count = 0;
    s_list.kind = kind;
    s_list.texture = -1;
    s_list.ref = GRTextureRef{};
    GRTextureRef ref{};
    if (GR_Seams().resolveTextureHandle(texture, &ref) == 1) {
        s_list.texture = texture;
        s_list.ref = ref;
    }
    s_list.capacity = GR_D3D_Capacity(kind);
}

// Passes the current vertices on but doesn't reset the count; HandOverFull and Open do that. A
// recording takes precedence and receives no texture from here, so the handle is resolved only on
// the way to the batch.
void HandOver()
{
    if (s_list.kind < 1 || s_list.kind > 6 || s_list.count <= 0) return;
    if (g_D3DHandOverObserver != nullptr) g_D3DHandOverObserver(s_list.kind, s_list.count, s_list.vertices);
    if (s_list.recording != nullptr) {
        GraphicsRecorder_Add(s_list.recording, s_list.kind, s_list.count, s_list.vertices);
        return;
    }
    GRTextureRef ref{};
    GLTexture* texture = GR_Seams().resolveTextureHandle(s_list.texture, &ref) == 1 ? ref.texture : nullptr;
    void* dst = GR_AllocVerts(s_list.kind, texture, 36, s_list.count);
    if (dst != nullptr) std::memcpy(dst, s_list.vertices, sizeof(GRVertex36) * static_cast<size_t>(s_list.count));
}

// Empties a full list in mid-primitive and seeds the next piece so the drawing continues without a
// gap. Kinds 1, 2 and 4 carry nothing over, because their capacities hold whole primitives.
void HandOverFull()
{
    const int n = s_list.count;
    // These copies are taken first because the seeding below overwrites the front of the same
    // array.
    GRVertex36 first = s_list.vertices[0];
    GRVertex36 last = n > 0 ? s_list.vertices[n - 1] : first;
    GRVertex36 beforeLast = n > 1 ? s_list.vertices[n - 2] : first;
    HandOver();
    s_list.count = 0;
    if (n <= 0) return;
    switch (s_list.kind) {
    // A line strip continues from its last point.
    case 3:
        s_list.vertices[0] = last;
        s_list.count = 1;
        break;
    // Each triangle of a fan needs the shared centre and the previous rim point.
    case 6:
        s_list.vertices[0] = first;
        s_list.vertices[1] = last;
        s_list.count = 2;
        break;
    case 5:
        // Winding alternates along a triangle strip. After an even number of vertices the next
        // triangle has the same winding as the first one of a new strip, so two vertices are
        // enough.
        if ((n & 1) == 0) {
            s_list.vertices[0] = beforeLast;
            s_list.vertices[1] = last;
            s_list.count = 2;
        } else {
            // After an odd number, the repeated vertex makes one triangle without area, which
            // shifts the next real triangle to the winding it would have had.
            s_list.vertices[0] = beforeLast;
            s_list.vertices[1] = beforeLast;
            s_list.vertices[2] = last;
            s_list.count = 3;
        }
        break;
    default:
        break;
    }
}

void Put(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float u, float v)
{
    // The hand-over waits until another vertex arrives, so exactly 1000 vertices of a strip go out
    // as one piece and the 1001st causes the break. After Open with an unknown kind the capacity
    // is 0, so this empties the list before every vertex and HandOver passes none of them on.
    if (s_list.count >= s_list.capacity) HandOverFull();
    // A list of an unknown kind has no room at all: its vertices are dropped.
    if (s_list.count >= GR_PRIMITIVE_LIST_SIZE) return;
    s_list.vertices[s_list.count++] = GRVertex36{x, y, z, nx, ny, nz, colour, u, v};
}

// A shape's own vertex: draw colour, mapped texture coordinate.
void ShapeVertex(float x, float y, float z, float nx, float ny, float nz, float u, float v)
{
    MapUV(&u, &v);
    Put(x, y, z, nx, ny, nz, DrawColourWord(), u, v);
}

// Turns texture repeat on for the lifetime of a shape, since hr and vr may exceed 1. The flush
// before each change makes vertices already in the batch draw with the setting they were queued
// under. Being a destructor, the restore also covers early returns.
struct ShapeScope {
    bool savedRepeat;
    ShapeScope()
    {
        GR_FlushBatch();
        savedRepeat = GetTextureRepeat();
        SetTextureRepeat(true);
    }
    ~ShapeScope()
    {
        GR_FlushBatch();
        SetTextureRepeat(savedRepeat);
    }
};

// Cosines and sines around a full circle, with the first point repeated at index steps to close
// it. That is why 128 steps need 129 entries.
struct Rim {
    int steps;
    float c[129], s[129];
    explicit Rim(int requested)
    {
        steps = requested < 3 ? 3 : (requested > 128 ? 128 : requested);
        for (int k = 0; k <= steps; ++k) {
            float a = static_cast<float>(k) * 6.2831855f / static_cast<float>(steps);
            c[k] = std::cos(a);
            s[k] = std::sin(a);
        }
    }
};

// Emits the centre and then steps + 1 rim points, so 32 steps give 34 vertices. The bottom cap
// walks the rim backwards, which reverses its winding to match the downward normal.
void FanCap(int64_t texture, const Rim& rim, float mx, float my, float rx, float ry, float z, bool top, float vCap)
{
    Open(6, texture);
    const float nz = top ? 1.0f : -1.0f;
    ShapeVertex(mx, my, z, 0.0f, 0.0f, nz, 0.0f, vCap);
    for (int i = 0; i <= rim.steps; ++i) {
        const int k = top ? i : rim.steps - i;
        ShapeVertex(rim.c[k] * rx + mx, rim.s[k] * ry + my, z, 0.0f, 0.0f, nz, 0.0f, vCap);
    }
    HandOver();
}

}  // namespace

// 999 is 333 whole triangles, so a break never cuts one. The even 1000 keeps pairs whole for kind
// 2 and avoids the extra vertex when a kind 5 strip breaks.
int GR_D3D_Capacity(int kind)
{
    static const int kCapacity[7] = {0, 1000, 1000, 1000, 999, 1000, 1000};
    return kind >= 1 && kind <= 6 ? kCapacity[kind] : 0;
}

void GR_D3D_Primitive_Begin(int kind, int64_t texture) { Open(kind, texture); }

// The list isn't cleared, so the accessors at the end still report the last piece until the next
// Begin.
void GR_D3D_Primitive_End()
{
    if (s_list.kind >= 1 && s_list.kind <= 6) HandOver();
}

void GR_D3D_Vertex(float x, float y, float z) { Put(x, y, z, 0, 0, 0, DrawColourWord(), 0, 0); }

void GR_D3D_Vertex_Colour(uint32_t colour, float x, float y, float z, float alpha)
{
    Put(x, y, z, 0, 0, 0, GivenColour(colour, alpha), 0, 0);
}

void GR_D3D_Vertex_Texture(float x, float y, float z, float u, float v)
{
    MapUV(&u, &v);
    Put(x, y, z, 0, 0, 0, DrawColourWord(), u, v);
}

void GR_D3D_Vertex_Texture_Colour(uint32_t colour, float x, float y, float z, float u, float v, float alpha)
{
    MapUV(&u, &v);
    Put(x, y, z, 0, 0, 0, GivenColour(colour, alpha), u, v);
}

void GR_D3D_Vertex_Normal(float x, float y, float z, float nx, float ny, float nz)
{
    Put(x, y, z, nx, ny, nz, DrawColourWord(), 0, 0);
}

void GR_D3D_Vertex_Normal_Colour(uint32_t colour, float x, float y, float z, float nx, float ny, float nz, float alpha)
{
    Put(x, y, z, nx, ny, nz, GivenColour(colour, alpha), 0, 0);
}

void GR_D3D_Vertex_Normal_Texture(float x, float y, float z, float nx, float ny, float nz, float u, float v)
{
    MapUV(&u, &v);
    Put(x, y, z, nx, ny, nz, DrawColourWord(), u, v);
}

void GR_D3D_Vertex_Normal_Texture_Colour(uint32_t colour, float x, float y, float z, float nx, float ny, float nz,
                                         float u, float v, float alpha)
{
    MapUV(&u, &v);
    Put(x, y, z, nx, ny, nz, GivenColour(colour, alpha), u, v);
}

// Six faces of two triangles, 36 vertices in all. The normals are constants, so they point
// outwards only when x1 < x2, y1 < y2 and z1 < z2.
void GR_D3D_Draw_Block(int64_t texture, float x1, float y1, float z1, float x2, float y2, float z2, float hr, float vr)
{
    ShapeScope scope;
    Open(4, texture);
    struct Face {
        float n[3];
        float p[4][3];
    };
    const Face faces[6] = {
        {{0, 0, -1}, {{x1, y1, z1}, {x1, y2, z1}, {x2, y2, z1}, {x2, y1, z1}}},
        {{0, 0, 1}, {{x1, y1, z2}, {x2, y1, z2}, {x2, y2, z2}, {x1, y2, z2}}},
        {{0, 1, 0}, {{x1, y2, z1}, {x1, y2, z2}, {x2, y2, z2}, {x2, y2, z1}}},
        {{1, 0, 0}, {{x2, y2, z1}, {x2, y2, z2}, {x2, y1, z2}, {x2, y1, z1}}},
        {{0, -1, 0}, {{x2, y1, z1}, {x2, y1, z2}, {x1, y1, z2}, {x1, y1, z1}}},
        {{-1, 0, 0}, {{x1, y1, z1}, {x1, y1, z2}, {x1, y2, z2}, {x1, y2, z1}}},
    };
    const float uv[4][2] = {{0, 0}, {0, vr}, {hr, vr}, {hr, 0}};
    // Corners 0, 1, 2 and 2, 3, 0 split each face along one diagonal and keep the same winding in
    // both halves.
    const int order[6] = {0, 1, 2, 2, 3, 0};
    for (const Face& f : faces)
        for (int i : order)
            ShapeVertex(f.p[i][0], f.p[i][1], f.p[i][2], f.n[0], f.n[1], f.n[2], uv[i][0], uv[i][1]);
    HandOver();
}

void GR_D3D_Draw_Cylinder(int64_t texture, bool closed, int steps, float x1, float y1, float z1, float x2, float y2,
                          float z2, float hr, float vr)
{
    ShapeScope scope;
    const Rim rim(steps);
    const float mx = (x1 + x2) / 2, my = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
    if (closed) FanCap(texture, rim, mx, my, rx, ry, z2, true, vr);
    Open(5, texture);
    for (int k = 0; k <= rim.steps; ++k) {
        const float u = static_cast<float>(k) * hr / static_cast<float>(rim.steps);
        const float px = rim.c[k] * rx + mx, py = rim.s[k] * ry + my;
        // Upper and lower points alternate to form the strip. The normal comes from the unit
        // circle and isn't scaled by rx and ry.
        ShapeVertex(px, py, z2, rim.c[k], rim.s[k], 0.0f, u, vr);
        ShapeVertex(px, py, z1, rim.c[k], rim.s[k], 0.0f, u, 0.0f);
    }
    HandOver();
    if (closed) FanCap(texture, rim, mx, my, rx, ry, z1, false, 0.0f);
}

void GR_D3D_Draw_Cone(int64_t texture, bool closed, int steps, float x1, float y1, float z1, float x2, float y2,
                      float z2, float hr, float vr)
{
    ShapeScope scope;
    const Rim rim(steps);
    const float mx = (x1 + x2) / 2, my = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
    Open(5, texture);
    for (int k = 0; k <= rim.steps; ++k) {
        const float u = static_cast<float>(k) * hr / static_cast<float>(rim.steps);
        // The tip is repeated for every step because each copy carries its own u.
        ShapeVertex(mx, my, z2, 0.0f, 0.0f, 1.0f, u, vr);
        ShapeVertex(rim.c[k] * rx + mx, rim.s[k] * ry + my, z1, rim.c[k], rim.s[k], 0.0f, u, 0.0f);
    }
    HandOver();
    if (closed) FanCap(texture, rim, mx, my, rx, ry, z1, false, 0.0f);
}

void GR_D3D_Draw_Ellipsoid(int64_t texture, int steps, float x1, float y1, float z1, float x2, float y2, float z2,
                           float hr, float vr)
{
    ShapeScope scope;
    const Rim rim(steps);
    const float mx = (x1 + x2) / 2, my = (y1 + y2) / 2, mz = (z1 + z2) / 2;
    const float rx = (x2 - x1) / 2, ry = (y2 - y1) / 2, rz = (z2 - z1) / 2;
    // Half as many rings as steps, rounded up: 32 steps give 16 rings, 5 give 3. Each ring is a
    // separate strip, running from z2 at j = 0 down to z1.
    const int rings = (rim.steps + 1) / 2;
    const float inv = 1.0f / static_cast<float>(rings);
    for (int j = 0; j < rings; ++j) {
        const float b1 = static_cast<float>(j) * 3.1415927f * inv, b2 = static_cast<float>(j + 1) * 3.1415927f * inv;
        const float q1 = static_cast<float>(j) * vr / static_cast<float>(rings);
        const float q2 = static_cast<float>(j + 1) * vr / static_cast<float>(rings);
        const float s1 = std::sin(b1), c1 = std::cos(b1), s2 = std::sin(b2), c2 = std::cos(b2);
        Open(5, texture);
        for (int k = 0; k <= rim.steps; ++k) {
            const float u = static_cast<float>(k) * hr / static_cast<float>(rim.steps);
            ShapeVertex(rx * s1 * rim.c[k] + mx, ry * s1 * rim.s[k] + my, rz * c1 + mz, rim.c[k] * s1, rim.s[k] * s1,
                        c1, u, q1);
            ShapeVertex(rx * s2 * rim.c[k] + mx, ry * s2 * rim.s[k] + my, rz * c2 + mz, rim.c[k] * s2, rim.s[k] * s2,
                        c2, u, q2);
        }
        HandOver();
    }
}

void GR_D3D_Draw_Wall(int64_t texture, float x1, float y1, float z1, float x2, float y2, float z2, float hr, float vr)
{
    ShapeScope scope;
    const float l = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    // Without length in x and y there is no normal to compute, and the division below would be by
    // zero.
    if (l == 0.0f) return;
    // The wall's direction turned by a right angle: from (0, 0) to (10, 0) the normal is (0, -1).
    const float nx = (y2 - y1) / l, ny = -(x2 - x1) / l;
    Open(6, texture);
    ShapeVertex(x1, y1, z1, nx, ny, 0, 0, 0);
    ShapeVertex(x2, y2, z1, nx, ny, 0, hr, 0);
    ShapeVertex(x2, y2, z2, nx, ny, 0, hr, vr);
    ShapeVertex(x1, y1, z2, nx, ny, 0, 0, vr);
    HandOver();
}

void GR_D3D_Draw_Floor(int64_t texture, float x1, float y1, float z1, float x2, float y2, float z2, float hr, float vr)
{
    ShapeScope scope;
    const float l = std::sqrt((x2 - x1) * (x2 - x1) + (z2 - z1) * (z2 - z1));
    if (l == 0.0f) return;
    // The floor may slope along x. Going 30 in x and 40 in z, l is 50 and the normal is (-0.8, 0,
    // 0.6).
    const float nx = -(z2 - z1) / l, nz = (x2 - x1) / l;
    Open(6, texture);
    ShapeVertex(x1, y1, z1, nx, 0, nz, 0, 0);
    ShapeVertex(x1, y2, z1, nx, 0, nz, 0, vr);
    ShapeVertex(x2, y2, z2, nx, 0, nz, hr, vr);
    ShapeVertex(x2, y1, z2, nx, 0, nz, hr, 0);
    HandOver();
}

// The pointer is not owned and survives Begin and End, so the caller must set null before the
// recording is destroyed.
void GR_D3D_SetActiveRecording(GraphicsRecording* recording) { s_list.recording = recording; }
bool GR_D3D_UsedDrawColour() { return s_usedDrawColour; }
void GR_D3D_ClearUsedDrawColour() { s_usedDrawColour = false; }
int GR_D3D_ListKind() { return s_list.kind; }
int GR_D3D_ListCount() { return s_list.count; }
const GRVertex36* GR_D3D_ListVertices() { return s_list.vertices; }
