// The in-memory records of a vector sprite (CSprite kind 1): a dictionary of
// shapes and bitmaps and a timeline of frames, each frame a display list of
// placed shapes. Shapes arrive tessellated: triangle groups with optional
// anti-aliasing fringes. Everything here is owned by the sprite and freed by
// CSprite::FreeVectorData (from CSprite::Clear).
//
// Units: vertices, shape matrices and object translations are in twips
// (1/20 pixel); bounds are in pixels. Colours are R + G<<8 + B<<16 + A<<24.
// Matrices are 4x4 floats in the row-vector form of graphics/gl/matrices.h:
// the file's (a, b, c, d, e, f) meaning x' = a·x + b·y + c, y' = d·x + e·y + f
// become m[0] = a, m[1] = d, m[4] = b, m[5] = e, m[12] = c, m[13] = f, with 1
// on the rest of the diagonal.
//
// What the reader guarantees (the data is untrusted, so it checks before it
// keeps anything; a sprite whose data breaks any of this keeps none of it):
// - every array holds exactly its count of records (arrays of count 0 may be null);
// - fill triangles and edges index fill vertices (< V); line triangles index
//   the first min(LV, 65536) line vertices; fill fringe edges index
//   min(V, FO) and line fringe edges min(LV, LO) vertices;
// - a group's fill style is -1 or below the subshape's fill style count
//   (other negative values read as -1), its line style likewise against the
//   line colour count; fillStyles[i] is null for a style of unknown type;
// - a gradient has at least one record and a texture id (-1 when no texture
//   could be made); a bitmap fill's itemIndex is -1 or names a bitmap item;
// - page entry indices (gradients, bitmap items) are -1 or below the sprite's
//   m_vectorPageEntryCount; the entry itself (m_vectorPageEntries[i]) may
//   still be null (m_ppTPE stays null for vector sprites);
// - a group may hold more than 65536 fill vertices or fringe offsets: the
//   renderer skips such a group (with its message) instead of the reader.
// Not checked (the renderer's rules cover them): a frame object's itemIndex
// may lie outside the item list, and its item may be of any type.
//
// The sprite holds them in CSprite::m_vectorItems (m_vectorItemCount),
// m_pTimeline and, for SPRT data, m_vectorPageEntries: the page entries
// that "page entry index p" names (the renderer's "sprite page entry p",
// its "first page entry" being index 0 when the count is above 0).
#pragma once
#include <cstdint>

struct GLTexture;

enum SWF_ItemType { SWF_ITEM_NONE = 0, SWF_ITEM_SHAPE = 1, SWF_ITEM_BITMAP = 2 };
enum SWF_FillType { SWF_FILL_SOLID = 1, SWF_FILL_GRADIENT = 2, SWF_FILL_BITMAP = 3 };
enum SWF_GradientKind { SWF_GRADIENT_LINEAR = 0, SWF_GRADIENT_RADIAL = 1 };

// Texture sizes of the gradients: linear 256 x 1, radial 64 x 64.
constexpr int kSWFLinearGradientWidth = 256;
constexpr int kSWFRadialGradientSize = 64;
// At most this many points of a group are transformed at once.
constexpr uint32_t kSWFMaxGroupVertices = 65536;

// Common head of every item; type 0 (none) for items of unknown type.
struct SWF_DictionaryItem {
    int32_t type;
    int32_t id;  // character id
};

struct SWF_FillStyle {
    int32_t type;  // SWF_FillType
};

struct SWF_FillStyleSolid : SWF_FillStyle {
    uint32_t colour;
};

struct SWF_GradientRecord {
    uint32_t ratio;  // 0..255 in good data; kept as read
    uint32_t colour;
};

struct SWF_FillStyleGradient : SWF_FillStyle {
    int32_t gradientKind;  // SWF_GradientKind; any other value draws as linear
    int32_t pageEntry;     // index into the sprite's page entries, -1 none
    float matrix[16];
    uint32_t recordCount;  // at least 1
    SWF_GradientRecord* records;
    int32_t textureId;  // -1 when none was made
    GLTexture* texture;
};

struct SWF_FillStyleBitmap : SWF_FillStyle {
    uint32_t mode;  // bit 0 set: clamp, clear: repeat
    int32_t bitmapId;
    int32_t itemIndex;  // the bitmap item with that id among the items before it, -1 none
    float matrix[16];
};

// The fill part or the line part of a triangle group.
struct SWF_TrianglePart {
    uint32_t vertexCount;        // V or LV
    uint32_t triangleCount;      // T or LT
    uint32_t fringeEdgeCount;    // FE or LE
    uint32_t fringeOffsetCount;  // FO or LO
    float* vertices;             // vertexCount x {x, y}, twips
    uint16_t* triangles;         // triangleCount x 3 vertex indices
    uint16_t* fringeEdges;       // fringeEdgeCount x 2 vertex indices on the outline
    float* fringeOffsets;        // fringeOffsetCount x {dx, dy}: per vertex, its fringe point's outward offset
};

struct SWF_TriangleGroup {
    uint32_t header0;   // read, not used
    int32_t fillStyle;  // index into the subshape's fill styles, -1 none
    int32_t lineStyle;  // index into the subshape's line colours, -1 none
    uint32_t edgeCount;
    uint16_t* edges;  // edgeCount x 2 fill vertex indices (read, not used)
    SWF_TrianglePart fill;
    SWF_TrianglePart line;
};

struct SWF_SubShape {
    SWF_TriangleGroup* groups;
    SWF_FillStyle** fillStyles;  // null entries: styles of unknown type
    uint32_t* lineColours;
    uint32_t groupCount;
    uint32_t fillStyleCount;
    uint32_t lineColourCount;
};

struct SWF_ShapeItem : SWF_DictionaryItem {
    SWF_SubShape* subshapes;
    float bounds[4];  // as read, not used
    uint32_t subshapeCount;
};

struct SWF_BitmapItem : SWF_DictionaryItem {
    int32_t textureId;  // -1 none (no image data, or it did not decode)
    GLTexture* texture;
    int32_t pageEntry;  // index into the sprite's page entries, -1 none
    int32_t width;
    int32_t height;
};

// 256 = 1.0 for the multiply.
struct SWF_ColourTransform {
    int32_t r, g, b, a;
};

struct SWF_FrameObject {
    int32_t present;  // 0: not drawn
    int32_t itemIndex;
    int32_t depth;
    int32_t clipDepth;  // > 0: the object is a clip layer up to this depth
    SWF_ColourTransform colourMultiply;
    SWF_ColourTransform colourAdd;
    SWF_ColourTransform fringeAdd;  // the colour add with red 0
    float bounds[4];                // pixels: min x, max x, min y, max y (not used)
    float matrix[16];               // translation in twips
};

struct SWF_Frame {
    SWF_FrameObject* objects;
    float minX, maxX, minY, maxY;  // pixels
    int32_t objectCount;
};

struct SWF_Timeline {
    SWF_Frame* frames;
    uint32_t word;  // from the file, kept, not used
    float minX, maxX, minY, maxY;  // pixels
    int32_t frameCount;
};

inline SWF_ShapeItem* SWF_AsShape(SWF_DictionaryItem* item) {
    return item != nullptr && item->type == SWF_ITEM_SHAPE ? static_cast<SWF_ShapeItem*>(item) : nullptr;
}
inline const SWF_ShapeItem* SWF_AsShape(const SWF_DictionaryItem* item) {
    return item != nullptr && item->type == SWF_ITEM_SHAPE ? static_cast<const SWF_ShapeItem*>(item) : nullptr;
}
inline SWF_BitmapItem* SWF_AsBitmap(SWF_DictionaryItem* item) {
    return item != nullptr && item->type == SWF_ITEM_BITMAP ? static_cast<SWF_BitmapItem*>(item) : nullptr;
}
inline const SWF_BitmapItem* SWF_AsBitmap(const SWF_DictionaryItem* item) {
    return item != nullptr && item->type == SWF_ITEM_BITMAP ? static_cast<const SWF_BitmapItem*>(item) : nullptr;
}

// The 4x4 form of a file matrix (a, b, c, d, e, f).
void SWF_MatrixFromSix(const float six[6], float out[16]);

// The colour of a gradient at a ratio (clamped to 0..255), blended in
// integers between the records around it.
uint32_t SWF_GradientColourAt(const SWF_FillStyleGradient* gradient, int ratio);
// The gradient's texels: 256 x 1 (linear) or 64 x 64 (radial), into `out`
// of kSWFRadialGradientSize² words; gives the size.
void SWF_GradientTexels(const SWF_FillStyleGradient* gradient, uint32_t* out, int* width, int* height);
