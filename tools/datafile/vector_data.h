// Vector sprite data as the engine reads it from the SPRT chunk (extended
// entry of kind 1) and from ".zrs" files: a dictionary of shapes and
// bitmaps, a timeline of frames placing them, and optional run-length masks.
// Nothing here is checked: tests write broken data on purpose.
//
//   VectorData v;                                  // version 4 unless set
//   VectorShape& sq = v.addShape(1);               // character id 1
//   VectorSubShape& sub = sq.subshapes.emplace_back();
//   sub.fillStyles.push_back(VectorFill::solid(0xFF0000FF));
//   sub.groups.push_back(VectorGroup::rectangle(0, 0, 0, 200, 200));  // twips
//   v.addFrame({VectorObject::place(0)});  // item index 0
//   v.setBounds(0, 10, 0, 10);                     // pixels
//   std::vector<uint8_t> bytes = buildVectorData(v);
//   GameSprite spr; spr.extendedKind = 1; spr.vectorData = bytes;
//   writeVectorFile("ship.zrs", v);
//
// Colours are R + G<<8 + B<<16 + A<<24 (the bytes R, G, B, A in the file).
// Matrices are (a, b, c, d, e, f): x' = a·x + b·y + c, y' = d·x + e·y + f.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace datafile {

using VectorMatrix = std::array<float, 6>;
constexpr VectorMatrix kVectorIdentity{1, 0, 0, 0, 1, 0};

struct VectorFill {
    uint32_t type = 1;  // 1 solid, 2 gradient, 3 bitmap; others are written as the bare type
    uint32_t colour = 0xFFFFFFFFu;
    // Gradient.
    uint32_t gradientKind = 0;  // 0 linear, 1 radial
    int32_t pageEntry = -1;     // written from version 8
    std::vector<std::pair<uint32_t, uint32_t>> records;  // {ratio, colour}
    std::optional<uint32_t> recordCountWritten;          // test data: a count other than records.size()
    // Bitmap.
    uint32_t mode = 0;  // bit 0: clamp
    uint32_t bitmapId = 0;
    VectorMatrix matrix = kVectorIdentity;

    static VectorFill solid(uint32_t colour);
    static VectorFill gradient(uint32_t kind, std::vector<std::pair<uint32_t, uint32_t>> records,
                               VectorMatrix matrix = kVectorIdentity);
    static VectorFill bitmap(uint32_t bitmapId, uint32_t mode, VectorMatrix matrix = kVectorIdentity);
};

// Arrays hold flat values: points as x, y; triangles as three indices; edges
// as two.
struct VectorGroup {
    uint32_t header0 = 0;
    int32_t fillStyle = -1, lineStyle = -1;
    std::vector<float> vertices;
    std::vector<uint32_t> edges;
    std::vector<uint32_t> triangles;
    std::vector<float> lineVertices;
    std::vector<uint32_t> lineTriangles;
    std::vector<uint32_t> fillFringeEdges;  // version 5 and up
    std::vector<float> fillFringeOffsets;   // version 5 and up
    std::vector<uint32_t> lineFringeEdges;  // version 6 and up
    std::vector<float> lineFringeOffsets;   // version 6 and up
    // Test data: a fill vertex count other than vertices.size() / 2.
    std::optional<uint32_t> vertexCountWritten;

    // Two triangles covering (x0, y0)-(x1, y1), in twips, with that fill style.
    static VectorGroup rectangle(int32_t fillStyle, float x0, float y0, float x1, float y1);
};

struct VectorSubShape {
    std::vector<VectorFill> fillStyles;
    std::vector<uint32_t> lineColours;
    std::vector<VectorGroup> groups;
};

struct VectorItem {
    uint32_t type = 1;  // 1 shape, 2 bitmap; others are written as the bare head
    uint32_t id = 0;
    // Shape.
    std::array<float, 4> bounds{};
    std::vector<VectorSubShape> subshapes;
    // Bitmap: before version 8 its three data blocks, from 8 a page entry.
    uint32_t format = 0, width = 0, height = 0;
    int32_t pageEntry = -1;
    std::vector<uint8_t> data1, data2, data3;
};
using VectorShape = VectorItem;

struct VectorObject {
    uint32_t present = 1;
    uint32_t itemIndex = 0;
    int32_t depth = 1, clipDepth = 0;
    std::array<int32_t, 4> colourMultiply{256, 256, 256, 256};
    std::array<int32_t, 4> colourAdd{0, 0, 0, 0};
    std::array<float, 4> bounds{};  // twips
    VectorMatrix matrix = kVectorIdentity;

    static VectorObject place(uint32_t itemIndex, int32_t depth = 1, VectorMatrix matrix = kVectorIdentity);
};

struct VectorFrame {
    std::vector<VectorObject> objects;
    std::array<float, 4> bounds{};  // twips: min x, max x, min y, max y
    std::optional<uint32_t> objectCountWritten;  // test data
};

struct VectorData {
    uint32_t version = 4;
    bool versionWord = false;  // version 4 may be written either way; others always get the word
    std::vector<uint8_t> jpegTables;
    std::vector<VectorItem> items;
    std::optional<uint32_t> itemCountWritten;  // test data
    uint32_t timelineWord = 0;
    std::array<float, 4> bounds{};  // twips: min x, max x, min y, max y
    uint32_t maskWidth = 0, maskHeight = 0;
    std::vector<VectorFrame> frames;
    std::optional<uint32_t> frameCountWritten;  // test data
    std::vector<std::vector<uint8_t>> masks;    // run-length records as stored

    VectorItem& addShape(uint32_t id);
    VectorItem& addBitmap(uint32_t id, uint32_t format, uint32_t width, uint32_t height);
    // A frame of these objects, its bounds in twips (min x, max x, min y, max y).
    VectorFrame& addFrame(std::vector<VectorObject> objects, std::array<float, 4> bounds = {});
    // The timeline bounds in pixels (stored in twips).
    void setBounds(float minX, float maxX, float minY, float maxY);
    // A mask of width x height bytes (non-zero collides), run-length coded.
    void addMask(const std::vector<uint8_t>& mask);
};

// Run-length coding of a mask: each byte b stands for (b & 0x7F) + 1 bytes of b >> 7.
std::vector<uint8_t> encodeVectorMask(const std::vector<uint8_t>& mask);
std::vector<uint8_t> buildVectorData(const VectorData& data);
// A ".zrs" file: the vector data whole. Throws when the file cannot be written.
void writeVectorFile(const std::string& path, const VectorData& data);

}  // namespace datafile
