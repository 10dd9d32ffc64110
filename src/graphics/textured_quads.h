// Textured quads: six textured vertices appended to the vertex batch for a
// texture id or a page entry, with origin, scale, rotation (radians),
// parts, four-colour corners and tiling. Colours are engine colours
// 0x00BBGGRR, alpha 0..1. Each returns whether its texture was usable;
// nothing is drawn for an invalid id or entry.
#pragma once
#include <cstdint>

struct GLTexture;
struct ZRTPageEntry;

bool DrawTexturedQuad(int id, float x, float y);
bool DrawPageEntry(ZRTPageEntry* entry, float x, float y);
bool DrawPageEntryPos(const ZRTPageEntry* entry, uint32_t colour, float x1, float y1, float x2, float y2, float x3,
                      float y3, float x4, float y4, float alpha);
bool DrawTexturedQuadStretched(int id, uint32_t colour, float x, float y, float w, float h, float alpha);
bool DrawTexturedQuadExt(int id, uint32_t colour, float xo, float yo, float x, float y, float xscale, float yscale,
                         float angle, float alpha);
bool DrawPageEntryExt(ZRTPageEntry* entry, uint32_t colour, float xo, float yo, float x, float y, float xscale,
                      float yscale, float angle, float alpha);
bool DrawTexturedQuadPartExt(int id, uint32_t colour, float left, float top, float w, float h, float x, float y,
                             float xscale, float yscale, float angle, float alpha);
bool DrawPageEntryPartExt(const ZRTPageEntry* entry, uint32_t colour, float left, float top, float w, float h,
                          float x, float y, float xscale, float yscale, float angle, float alpha);
bool DrawTexturedQuadGeneral(int id, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float left, float top,
                             float w, float h, float x, float y, float xscale, float yscale, float angle, float alpha);
bool DrawPageEntryGeneral(const ZRTPageEntry* entry, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float left,
                          float top, float w, float h, float x, float y, float xscale, float yscale, float angle,
                          float alpha);
bool DrawTexturedQuadTiled(int id, bool htiled, bool vtiled, uint32_t colour, float xo, float yo, float x, float y,
                           float xscale, float yscale, float left, float top, float width, float height, float alpha);
bool DrawPageEntryTiled(ZRTPageEntry* entry, bool htiled, bool vtiled, uint32_t colour, float xo, float yo, float x,
                        float y, float xscale, float yscale, float alpha);
// The tiles a tiled draw of columns x rows emits: all of them up to a bound,
// beyond it the bound, with one line on the DebugConsole for the first such
// draw after the device opens (GR_ResetTiledDrawReport).
int64_t GR_TiledDrawCount(int64_t columns, int64_t rows);
void GR_ResetTiledDrawReport();
bool DrawTexturedQuadCorners(GLTexture* texture, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float x1,
                             float y1, float x2, float y2, float x3, float y3, float x4, float y4, float tu0, float tv0,
                             float tu1, float tv1);

// Corner ids in vertex colours (shader_enable_corner_id).
void GR_SetCornerIdsEnabled(bool on);
bool GR_GetCornerIdsEnabled();
