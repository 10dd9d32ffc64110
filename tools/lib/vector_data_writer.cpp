// Vector sprite data: the bytes of the SPRT kind-1 payload after its block
// version (and page entries), and of ".zrs" files.
#include <fstream>
#include <stdexcept>

#include "datafile/vector_data.h"
#include "game_data_layout.h"

namespace datafile {

// The type chosen by these three makers decides which fields writeFill emits; values set for
// another type are not written.
VectorFill VectorFill::solid(uint32_t colour) {
    VectorFill f;
    f.type = 1;
    f.colour = colour;
    return f;
}

VectorFill VectorFill::gradient(uint32_t kind, std::vector<std::pair<uint32_t, uint32_t>> records,
                                VectorMatrix matrix) {
    VectorFill f;
    f.type = 2;
    f.gradientKind = kind;
    f.records = std::move(records);
    f.matrix = matrix;
    return f;
}

VectorFill VectorFill::bitmap(uint32_t bitmapId, uint32_t mode, VectorMatrix matrix) {
    VectorFill f;
    f.type = 3;
    f.bitmapId = bitmapId;
    f.mode = mode;
    f.matrix = matrix;
    return f;
}

// The corners run around the rectangle, the two triangles share the diagonal from corner 0 to
// corner 2, and the edges close the loop. writeGroup therefore counts 4 vertices, 4 edges and 2
// triangles.
VectorGroup VectorGroup::rectangle(int32_t fillStyle, float x0, float y0, float x1, float y1) {
    VectorGroup g;
    g.fillStyle = fillStyle;
    g.vertices = {x0, y0, x1, y0, x1, y1, x0, y1};
    g.triangles = {0, 1, 2, 0, 2, 3};
    g.edges = {0, 1, 1, 2, 2, 3, 3, 0};
    return g;
}

// The index is a position in the item list, not an item's id: a shape with id 1 that was added
// first is placed with 0.
VectorObject VectorObject::place(uint32_t itemIndex, int32_t depth, VectorMatrix matrix) {
    VectorObject o;
    o.itemIndex = itemIndex;
    o.depth = depth;
    o.matrix = matrix;
    return o;
}

// The reference leads into the item list, so finish with it before adding another item, which may
// move the list's storage.
VectorItem& VectorData::addShape(uint32_t id) {
    VectorItem& item = items.emplace_back();
    item.type = 1;
    item.id = id;
    return item;
}

// Leaves the pixel source to the caller: a page entry from version 8 on, the three data blocks
// before that. The returned reference has the same limit as that of addShape.
VectorItem& VectorData::addBitmap(uint32_t id, uint32_t format, uint32_t width, uint32_t height) {
    VectorItem& item = items.emplace_back();
    item.type = 2;
    item.id = id;
    item.format = format;
    item.width = width;
    item.height = height;
    return item;
}

// The bounds are stored as given, in the order minX, maxX, minY, maxY, without the scaling that
// setBounds applies.
VectorFrame& VectorData::addFrame(std::vector<VectorObject> objects, std::array<float, 4> bounds) {
    VectorFrame& frame = frames.emplace_back();
    frame.objects = std::move(objects);
    frame.bounds = bounds;
    return frame;
}

// Scales by 20, so a width of 10 is stored as 200.
void VectorData::setBounds(float minX, float maxX, float minY, float maxY) {
    bounds = {minX * 20.0f, maxX * 20.0f, minY * 20.0f, maxY * 20.0f};
}

// Does not set the mask's size. The caller gives maskWidth and maskHeight once, and they hold for
// every mask in the data.
void VectorData::addMask(const std::vector<uint8_t>& mask) { masks.push_back(encodeVectorMask(mask)); }

// Run-length coding with one byte for each run: the top bit is the value and the low seven bits
// are the length less one, so a run covers 1 to 128 pixels. 100 set pixels become 0xE3, and 130
// clear ones split into 0x7F and 0x01. An empty mask gives no bytes.
std::vector<uint8_t> encodeVectorMask(const std::vector<uint8_t>& mask) {
    std::vector<uint8_t> runs;
    size_t i = 0;
    while (i < mask.size()) {
        // Any nonzero byte counts as set, so 1 and 255 fall into the same run.
        const uint8_t value = mask[i] != 0 ? 1 : 0;
        size_t n = 1;
        while (n < 128 && i + n < mask.size() && (mask[i + n] != 0 ? 1 : 0) == value) ++n;
        runs.push_back(static_cast<uint8_t>((value << 7) | (n - 1)));
        i += n;
    }
    return runs;
}

namespace {

void floats(FileBuffer& f, const float* v, size_t n) {
    for (size_t i = 0; i < n; ++i) f.f32(v[i]);
}

void words(FileBuffer& f, const std::vector<uint32_t>& v) {
    for (uint32_t w : v) f.u32(w);
}

void points(FileBuffer& f, const std::vector<float>& v) { floats(f, v.data(), v.size()); }

// Turns the length of a flat array into a number of elements. The arrays must hold whole elements,
// because the division drops a remainder that would still be written with the array.
uint32_t count(size_t n, size_t per) { return static_cast<uint32_t>(n / per); }

void writeFill(FileBuffer& f, const VectorFill& s, uint32_t version) {
    f.u32(s.type);
    if (s.type == 1) {
        f.u32(s.colour);
    } else if (s.type == 2) {
        f.u32(s.gradientKind);
        // This word exists only from version 8 on, so the same fill is four bytes shorter in older
        // data.
        if (version >= 8) f.i32(s.pageEntry);
        floats(f, s.matrix.data(), 6);
        // Three zero words follow the six matrix values, here, for bitmap fills and for placed
        // objects.
        for (int i = 0; i < 3; ++i) f.u32(0);
        // A caller may state a count that differs from the real one. The loop still writes the
        // records that exist, so only the stated number changes; the other "Written" fields work
        // the same way.
        f.u32(s.recordCountWritten.value_or(static_cast<uint32_t>(s.records.size())));
        for (const auto& [ratio, colour] : s.records) {
            f.u32(ratio);
            f.u32(colour);
        }
    } else if (s.type == 3) {
        f.u32(s.mode);
        f.u32(s.bitmapId);
        floats(f, s.matrix.data(), 6);
        for (int i = 0; i < 3; ++i) f.u32(0);
    }
}

// All counts come before the first array, so a reader knows every length in advance. The arrays
// follow in the order of their counts, and the version tests appear once in each half and have to
// stay alike.
void writeGroup(FileBuffer& f, const VectorGroup& g, uint32_t version) {
    f.u32(g.header0);
    f.i32(g.fillStyle);
    f.i32(g.lineStyle);
    f.u32(g.vertexCountWritten.value_or(count(g.vertices.size(), 2)));
    f.u32(count(g.edges.size(), 2));
    f.u32(count(g.triangles.size(), 3));
    f.u32(count(g.lineVertices.size(), 2));
    f.u32(count(g.lineTriangles.size(), 3));
    // Version 5 adds the fill fringe and version 6 the line fringe, so version 5 data has seven
    // counts and version 6 has nine.
    if (version >= 5) {
        f.u32(count(g.fillFringeEdges.size(), 2));
        f.u32(count(g.fillFringeOffsets.size(), 2));
    }
    if (version >= 6) {
        f.u32(count(g.lineFringeEdges.size(), 2));
        f.u32(count(g.lineFringeOffsets.size(), 2));
    }
    points(f, g.vertices);
    words(f, g.edges);
    words(f, g.triangles);
    points(f, g.lineVertices);
    words(f, g.lineTriangles);
    if (version >= 5) {
        words(f, g.fillFringeEdges);
        points(f, g.fillFringeOffsets);
    }
    if (version >= 6) {
        words(f, g.lineFringeEdges);
        points(f, g.lineFringeOffsets);
    }
}

void writeItem(FileBuffer& f, const VectorItem& item, uint32_t version) {
    f.u32(item.type);
    f.u32(item.id);
    if (item.type == 1) {
        floats(f, item.bounds.data(), 4);
        f.u32(static_cast<uint32_t>(item.subshapes.size()));
        for (const VectorSubShape& s : item.subshapes) {
            // The three counts stand together ahead of the lists they describe, as in writeGroup.
            f.u32(static_cast<uint32_t>(s.fillStyles.size()));
            f.u32(static_cast<uint32_t>(s.lineColours.size()));
            f.u32(static_cast<uint32_t>(s.groups.size()));
            for (const VectorFill& fill : s.fillStyles) writeFill(f, fill, version);
            words(f, s.lineColours);
            for (const VectorGroup& g : s.groups) writeGroup(f, g, version);
        }
    } else if (item.type == 2) {
        f.u32(item.format);
        f.u32(item.width);
        f.u32(item.height);
        // From version 8 on a bitmap ends with its page entry, and the lengths, data and padding
        // below are left out.
        if (version >= 8) {
            f.i32(item.pageEntry);
            return;
        }
        // The three lengths come first and the blocks then follow without gaps. Padding is added
        // once at the end: lengths of 3, 2 and 0 make 5 bytes and, from an aligned start, 3 of
        // padding.
        for (const auto* block : {&item.data1, &item.data2, &item.data3}) f.u32(static_cast<uint32_t>(block->size()));
        for (const auto* block : {&item.data1, &item.data2, &item.data3})
            f.bytes.insert(f.bytes.end(), block->begin(), block->end());
        f.align4();
    }
}

}  // namespace

std::vector<uint8_t> buildVectorData(const VectorData& v) {
    FileBuffer f;
    const uint32_t tables = static_cast<uint32_t>(v.jpegTables.size());
    // Version 4 can be written as a bare table length. Otherwise the top bit of that word says
    // that a version word follows, so version 8 without tables starts with 0x80000000 and 8. The
    // length must therefore stay below that bit.
    if (v.version == 4 && !v.versionWord) {
        f.u32(tables);
    } else {
        f.u32(tables | 0x80000000u);
        f.u32(v.version);
    }
    f.bytes.insert(f.bytes.end(), v.jpegTables.begin(), v.jpegTables.end());
    f.align4();
    f.u32(v.itemCountWritten.value_or(static_cast<uint32_t>(v.items.size())));
    for (const VectorItem& item : v.items) writeItem(f, item, v.version);
    f.u32(v.timelineWord);
    f.u32(v.frameCountWritten.value_or(static_cast<uint32_t>(v.frames.size())));
    floats(f, v.bounds.data(), 4);
    // The number of masks and their common size stand ahead of the frames, while the masks
    // themselves come after the last frame.
    f.u32(static_cast<uint32_t>(v.masks.size()));
    f.u32(v.maskWidth);
    f.u32(v.maskHeight);
    for (const VectorFrame& frame : v.frames) {
        f.u32(frame.objectCountWritten.value_or(static_cast<uint32_t>(frame.objects.size())));
        floats(f, frame.bounds.data(), 4);
        for (const VectorObject& o : frame.objects) {
            f.u32(o.present);
            f.u32(o.itemIndex);
            f.i32(o.depth);
            f.i32(o.clipDepth);
            for (int32_t c : o.colourMultiply) f.i32(c);
            for (int32_t c : o.colourAdd) f.i32(c);
            floats(f, o.bounds.data(), 4);
            floats(f, o.matrix.data(), 6);
            for (int i = 0; i < 3; ++i) f.u32(0);
        }
    }
    for (const auto& mask : v.masks) {
        // The length is that of the encoded runs and leaves out the padding, which brings the next
        // length to a multiple of four.
        f.u32(static_cast<uint32_t>(mask.size()));
        f.bytes.insert(f.bytes.end(), mask.begin(), mask.end());
        f.align4();
    }
    return f.bytes;
}

void writeVectorFile(const std::string& path, const VectorData& data) {
    const std::vector<uint8_t> bytes = buildVectorData(data);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // One test covers both steps: if the file could not be opened, the stream is already in a
    // failed state and the write does nothing.
    if (!out) throw std::runtime_error("vector data: cannot write " + path);
}

}  // namespace datafile
