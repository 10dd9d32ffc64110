// The surface_* and draw_surface* built-ins: thin layers over the surfaces
// of the graphics device.
#include "sprite/builtins/surface_functions.h"

#include <cstdio>

#include "foundation/memory_manager.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/image/png_writer.h"
#include "graphics/surfaces.h"
#include "graphics/window_module.h"
#include "value/abi/runtime_error.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"
#include "vm/debug_builtins.h"
#include "world/header_chunk.h"

namespace {

// Stores a real in the result slot. The old value is released first, while its kind and flags
// still describe it; once they are overwritten, memory it owned could no longer be found.
void SetReal(RValue& result, double v)
{
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    result.kind = KIND_REAL;
    result.flags = 0;
    result.val = v;
}

float F(RValue* a, int i) { return ZRGetFloat(a, i); }
int32_t I(RValue* a, int i) { return ZRGetInt32(a, i); }
// Colours are read as signed integers and reinterpreted, so -1 becomes 0xFFFFFFFF.
uint32_t C(RValue* a, int i) { return static_cast<uint32_t>(ZRGetInt32(a, i)); }

// Returns true after reporting the error, so callers leave at once and do not touch the surface.
bool Missing(int id)
{
    if (SurfaceExists(id)) return false;
    Error_Show_Action("Trying to use non-existing surface.", false);
    return true;
}

// Sends a debug tag for a surface operation. Formats with fewer than three placeholders are fine,
// since the spare arguments are ignored.
void Tag(const char* format, int a, int b = 0, int c = 0)
{
    const DebugBuiltinLinks& links = g_DebugBuiltinLinks;
    if (!g_NewRuntime || links.addTag == nullptr) return;
    // The recordingTags hook is optional: without it tags are sent, and with it they are sent only
    // while it returns true. Testing before formatting saves the work when nobody records.
    if (links.recordingTags != nullptr && !links.recordingTags()) return;
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c);
    links.addTag(4, text);
}

// Shared by surface_create and surface_create_special. On a zero width or height it returns before
// SetReal, so the result slot keeps what it held.
void Create(RValue& r, RValue* a, bool special)
{
    const int w = I(a, 0), h = I(a, 1);
    if (w == 0 || h == 0) return RuntimeError("Can't create a surface with either a width or height of 0");
    // Argument 2 is read only in the special case, because surface_create is registered with two
    // arguments and has no third one to read.
    const int id = special ? SurfaceCreateSpecial(w, h, -1, I(a, 2)) : SurfaceCreate(w, h, -1);
    SetReal(r, id);
    Tag("Create %ix%i surface (id %i)", w, h, id);
}

void F_SurfaceCreate(RValue& r, CInstance*, CInstance*, int, RValue* a) { Create(r, a, false); }
void F_SurfaceCreateSpecial(RValue& r, CInstance*, CInstance*, int, RValue* a) { Create(r, a, true); }

void F_SurfaceCreateExt(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    // Set before the error is shown, so a script that carries on gets -1 and not a stale value.
    SetReal(r, -1.0);
    Error_Show_Action("surface_create_ext() not supported", false);
}

// The result becomes 1 on success only; each failure path leaves the slot as it was. The size
// check comes first and so covers the application surface too: 8192 is accepted, 0 and 8193 are
// not.
void F_SurfaceResize(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    const int id = I(a, 0), w = I(a, 1), h = I(a, 2);
    if (w < 1 || w > 8192 || h < 1 || h > 8192) return Error_Show_Action("Invalid surface dimensions", false);
    // The application surface is not resized here. The new size is only requested, and the call
    // reports 1 straight away without a debug tag.
    if (id == Surface_AppId()) {
        Surface_RequestAppResize(w, h);
        return SetReal(r, 1.0);
    }
    if (!SurfaceExists(id)) return Error_Show_Action("Surface does not exist", false);
    if (SurfaceResize(id, w, h)) {
        SetReal(r, 1.0);
        Tag("Resize surface to %ix%i (id %i)", w, h, id);
    }
}

void F_SurfaceFree(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    const int id = I(a, 0);
    SurfaceFree(id, false);
    Tag("Free surface (id %i)", id);
}

void F_SurfaceExists(RValue& r, CInstance*, CInstance*, int, RValue* a) { SetReal(r, SurfaceExists(I(a, 0)) ? 1 : 0); }
void F_SurfaceGetWidth(RValue& r, CInstance*, CInstance*, int, RValue* a) { SetReal(r, SurfaceGetWidth(I(a, 0))); }
void F_SurfaceGetHeight(RValue& r, CInstance*, CInstance*, int, RValue* a) { SetReal(r, SurfaceGetHeight(I(a, 0))); }

// Returns a pointer value, so it fills the 64-bit payload itself; SetReal would turn the handle
// into a double. The old value is still released first.
void F_SurfaceGetTexture(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    if (RValue_NeedsFree(r)) RValue_Free(&r);
    r.v64 = SurfaceGetTexture(I(a, 0));
    r.flags = 0;
    r.kind = KIND_PTR;
}

void F_SurfaceSetTarget(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    SetReal(r, SurfaceSetTarget(0, I(a, 0)) ? 1 : 0);
}
// The surface is argument 1 here, not argument 0. surface_set_target(s) makes the same call as
// surface_set_target_ext(0, s).
void F_SurfaceSetTargetExt(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    SetReal(r, SurfaceSetTarget(I(a, 0), I(a, 1)) ? 1 : 0);
}
void F_SurfaceResetTarget(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, SurfaceResetTarget() ? 1 : 0); }

// Holds the opposite of what the two built-ins speak of: surface_depth_disable(true) stores false,
// and surface_get_depth_disable then returns 1. One flag serves all surfaces.
bool s_depthFlag = true;
void F_SurfaceDepthDisable(RValue&, CInstance*, CInstance*, int, RValue* a) { s_depthFlag = !ZRGetBool(a, 0); }
void F_SurfaceGetDepthDisable(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, s_depthFlag ? 0 : 1); }

void F_DrawSurface(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    if (!Missing(I(a, 0))) DrawSurface(I(a, 0), F(a, 1), F(a, 2));
}
void F_DrawSurfaceExt(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    // The script's order differs from the call's: the colour, argument 6, moves up to second
    // place, and the alpha, argument 7, goes last.
    if (!Missing(I(a, 0))) DrawSurfaceExt(I(a, 0), C(a, 6), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 7));
}
void F_DrawSurfaceStretched(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    // The plain forms take no colour or alpha, so they pass white and the current drawing alpha.
    if (!Missing(I(a, 0))) DrawSurfaceStretched(I(a, 0), 0xFFFFFF, F(a, 1), F(a, 2), F(a, 3), F(a, 4), DrawGetAlpha());
}
void F_DrawSurfaceStretchedExt(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    if (!Missing(I(a, 0))) DrawSurfaceStretched(I(a, 0), C(a, 5), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 6));
}
void F_DrawSurfacePart(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    if (!Missing(I(a, 0)))
        DrawSurfacePart(I(a, 0), 0xFFFFFF, F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6), 1.0f, 1.0f,
                        DrawGetAlpha());
}
void F_DrawSurfacePartExt(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    // Arguments 7 and 8 replace the two 1.0 scales of the plain form.
    if (!Missing(I(a, 0)))
        DrawSurfacePart(I(a, 0), C(a, 9), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6), F(a, 7), F(a, 8),
                        F(a, 10));
}
// The four corner colours, arguments 10 to 13, go ahead of the nine placement values, and the
// alpha is argument 14.
void F_DrawSurfaceGeneral(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    if (!Missing(I(a, 0)))
        DrawSurfaceGeneral(I(a, 0), C(a, 10), C(a, 11), C(a, 12), C(a, 13), F(a, 1), F(a, 2), F(a, 3), F(a, 4),
                           F(a, 5), F(a, 6), F(a, 7), F(a, 8), F(a, 9), F(a, 14));
}

// Both outputs are always written; without a getRoomSize hook the area is 0 by 0.
void RoomArea(float* w, float* h)
{
    int rw = 0, rh = 0;
    WindowHooks& hooks = Window_Hooks();
    if (hooks.getRoomSize != nullptr) hooks.getRoomSize(&rw, &rh);
    *w = static_cast<float>(rw);
    *h = static_cast<float>(rh);
}

void F_DrawSurfaceTiled(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    if (Missing(I(a, 0))) return;
    float w, h;
    RoomArea(&w, &h);
    DrawSurfaceTiled(I(a, 0), true, true, 0xFFFFFF, F(a, 1), F(a, 2), 1.0f, 1.0f, 0.0f, 0.0f, w, h, DrawGetAlpha());
}
void F_DrawSurfaceTiledExt(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    if (Missing(I(a, 0))) return;
    float w, h;
    RoomArea(&w, &h);
    DrawSurfaceTiled(I(a, 0), true, true, C(a, 5), F(a, 1), F(a, 2), F(a, 3), F(a, 4), 0.0f, 0.0f, w, h, F(a, 6));
}

// Owns the pixel buffer from the read to MM_FREE, so the buffer is released even when the name is
// null and no file is written.
void Save(int id, const char* name, int x, int y, int w, int h)
{
    // The same clipping as the read-back: the part outside the surface is
    // transparent black; nothing for an empty or oversized rectangle.
    uint8_t* pixels = SurfaceReadPixelsClipped(id, x, y, w, h);
    if (pixels == nullptr) return;
    if (name != nullptr) write_png_file(name, pixels, w, h);
    MM_FREE(pixels);
}

void F_SurfaceSave(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    const int id = I(a, 0);
    if (Missing(id)) return;
    Save(id, ZRGetString(a, 1), 0, 0, SurfaceGetWidth(id), SurfaceGetHeight(id));
}

void F_SurfaceSavePart(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    const int id = I(a, 0);
    if (Missing(id)) return;
    Save(id, ZRGetString(a, 1), I(a, 2), I(a, 3), I(a, 4), I(a, 5));
}

// Reads one pixel into *out, first byte lowest. Bytes 255, 128, 0, 255 give 0xFF0080FF. The fourth
// byte is widened to unsigned before its shift, because 255 << 24 does not fit a signed int.
bool ReadPixel(RValue& r, RValue* a, uint32_t* out)
{
    const int id = I(a, 0);
    if (Missing(id)) return false;
    // Set before the read, so a failed read leaves 0. A missing surface returns earlier and leaves
    // the result untouched.
    SetReal(r, 0.0);
    uint8_t* p = SurfaceReadPixelsClipped(id, I(a, 1), I(a, 2), 1, 1);
    if (p == nullptr) return false;
    *out = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    MM_FREE(p);
    return true;
}

void F_SurfaceGetPixel(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    uint32_t v = 0;
    // Drops the fourth byte: 0xFF0080FF is returned as 0x0080FF, or 33023.
    if (ReadPixel(r, a, &v)) SetReal(r, v & 0xFFFFFFu);
}

void F_SurfaceGetPixelExt(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    uint32_t v = 0;
    // The value stays unsigned, so 0xFF0080FF becomes the positive real 4278223103.
    if (ReadPixel(r, a, &v)) SetReal(r, v);
}

void F_SurfaceCopy(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    const int dest = I(a, 0), src = I(a, 3);
    // The destination is tested first, and the second test is skipped if it fails, so one call
    // reports at most one missing surface.
    if (Missing(dest) || Missing(src)) return;
    SurfaceCopyRegion(dest, F(a, 1), F(a, 2), src, 0, 0, SurfaceGetWidth(src), SurfaceGetHeight(src));
}

void F_SurfaceCopyPart(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    const int dest = I(a, 0), src = I(a, 3);
    if (Missing(dest) || Missing(src)) return;
    SurfaceCopyRegion(dest, F(a, 1), F(a, 2), src, I(a, 4), I(a, 5), I(a, 6), I(a, 7));
}

}  // namespace

// The row order gives positions 245 to 273 of the graphics group. The number after each routine is
// its argument count: F_DrawSurfaceGeneral reads up to index 14, so its row says 15.
const BuiltinEntry kSurfaceFunctions[] = {
    {"surface_create", F_SurfaceCreate, 2, 1},
    {"surface_create_special", F_SurfaceCreateSpecial, 3, 1},
    {"surface_create_ext", F_SurfaceCreateExt, 3, 1},
    {"surface_resize", F_SurfaceResize, 3, 1},
    {"surface_free", F_SurfaceFree, 1, 1},
    {"surface_exists", F_SurfaceExists, 1, 1},
    {"surface_get_width", F_SurfaceGetWidth, 1, 1},
    {"surface_get_height", F_SurfaceGetHeight, 1, 1},
    {"surface_get_texture", F_SurfaceGetTexture, 1, 1},
    {"surface_set_target", F_SurfaceSetTarget, 1, 1},
    {"surface_set_target_ext", F_SurfaceSetTargetExt, 2, 1},
    {"surface_reset_target", F_SurfaceResetTarget, 0, 1},
    {"surface_depth_disable", F_SurfaceDepthDisable, 1, 1},
    {"surface_get_depth_disable", F_SurfaceGetDepthDisable, 0, 1},
    {"draw_surface", F_DrawSurface, 3, 1},
    {"draw_surface_ext", F_DrawSurfaceExt, 8, 1},
    {"draw_surface_stretched", F_DrawSurfaceStretched, 5, 1},
    {"draw_surface_stretched_ext", F_DrawSurfaceStretchedExt, 7, 1},
    {"draw_surface_part", F_DrawSurfacePart, 7, 1},
    {"draw_surface_part_ext", F_DrawSurfacePartExt, 11, 1},
    {"draw_surface_general", F_DrawSurfaceGeneral, 15, 1},
    {"draw_surface_tiled", F_DrawSurfaceTiled, 3, 1},
    {"draw_surface_tiled_ext", F_DrawSurfaceTiledExt, 7, 1},
    {"surface_save", F_SurfaceSave, 2, 1},
    {"surface_save_part", F_SurfaceSavePart, 6, 1},
    {"surface_getpixel", F_SurfaceGetPixel, 3, 1},
    {"surface_getpixel_ext", F_SurfaceGetPixelExt, 3, 1},
    {"surface_copy", F_SurfaceCopy, 4, 1},
    {"surface_copy_part", F_SurfaceCopyPart, 8, 1},
};
// Follows the table by itself, unlike the literal 29 in graphics_functions.cpp.
const int kSurfaceFunctionCount = static_cast<int>(sizeof(kSurfaceFunctions) / sizeof(kSurfaceFunctions[0]));
