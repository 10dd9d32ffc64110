// Tilemap and single-tile drawing: straight into the vertex batch when the
// tile set's image lies untrimmed on its texture (culled to the drawing
// area), tile by tile through the background's region drawing otherwise.
#pragma once
#include <cstdint>

class CBackground;
class CLayer;
struct CLayerTilemapElement;

// The room rectangle (room pixels) the view being drawn shows. The room
// drawing sets it per view before drawing that view's layers.
struct SLayerDrawArea {
    int32_t left, top, right, bottom;
};
void Tilemap_SetDrawArea(int32_t left, int32_t top, int32_t right, int32_t bottom);
const SLayerDrawArea* Tilemap_GetDrawArea();

// Where a tile set's tiles lie on its texture.
struct STileSetUVs {
    int64_t texture;  // -1: none
    float u0, v0;     // top-left of image tile 0
    float tileU, tileV;
    float strideU, strideV;
    float xscale, yscale;  // source pixels per image pixel
    bool batchable;
};
STileSetUVs GetTileSetUVs(const CBackground* tileSet);

// With a layer: at tilemap position + layer offsets, z the current draw
// depth; without: at (x, y), z = depth.
void DrawTilemap(const SLayerDrawArea* area, const CLayer* layer, const CLayerTilemapElement* tilemap, float x,
                 float y, float depth);
void DrawSingleTile(const SLayerDrawArea* area, CBackground* tileSet, uint32_t tileData, int32_t frame, float x,
                    float y, float depth);

// One step of a tilemap's animation at the given frame rate; left alone when
// the tile set is missing or has no frames or frame time.
void Tilemap_AdvanceFrame(CLayerTilemapElement* tilemap, double fps);
