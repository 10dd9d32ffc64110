// Checked reading of the game data block and of the debug side file: both
// are untrusted, so every offset, count and size is tested against the block
// before it is used, with comparisons that cannot overflow.
#pragma once
#include <cstdint>

// A little-endian word at p; the caller has checked that four bytes exist.
inline uint32_t LoadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline void StoreU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// True when [off, off + len) lies inside a block of size bytes.
inline bool RangeFits(uint64_t size, uint64_t off, uint64_t len) { return off <= size && len <= size - off; }

// The word at off, when it lies inside the block.
inline bool ReadU32At(const uint8_t* base, uint64_t size, uint64_t off, uint32_t* out) {
    if (!RangeFits(size, off, 4)) return false;
    *out = LoadU32(base + off);
    return true;
}

// True when offset names a zero-terminated text that ends inside the block.
bool TextFits(const uint8_t* base, uint64_t size, uint64_t offset);
// Names (of variables, functions, code, constants) are at most this long; the
// bound keeps the cost of checking many names against one long run of bytes
// linear.
constexpr uint64_t kMaxNameLength = 1024;
// True when offset names a zero-terminated text of at most kMaxNameLength
// characters inside the block.
bool NameFits(const uint8_t* base, uint64_t size, uint64_t offset);
// One past the block's last zero byte (0 when it has none): every text that
// starts below it ends inside the block. Found once for a block whose many
// texts are checked, instead of searching from each.
uint64_t TextLimit(const uint8_t* base, uint64_t size);

// The four characters of a chunk id as text.
struct ChunkName {
    char text[5];
};
ChunkName ChunkIdText(uint32_t id);
constexpr uint32_t ChunkId(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

// One chunk of a container: id, the payload's offset from the block start and
// its size.
struct ChunkView {
    uint32_t id;
    uint64_t payload;
    uint32_t size;
};

enum class ChunkStep { Chunk, End, Damaged };

// The container test: the block begins with "FORM", its length word plus 8
// equals the block size and it holds more than its 8-byte head. Reports on the error console
// (naming what) and returns false otherwise.
bool Container_Check(const uint8_t* data, uint64_t size, const char* what);
// The chunk at *offset (8 to start), advancing *offset past it. Damaged when a
// chunk head or payload runs past the block end; the error console then names
// the chunk.
ChunkStep Container_NextChunk(const uint8_t* data, uint64_t size, uint64_t* offset, ChunkView* chunk);

// A malformed chunk: "Bad %s chunk in the game data: <message>" on the error
// console. Returns false, for `return ReportBadChunk(...)`.
bool ReportBadChunk(const char* chunkId, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
