// A small reader for game data files, written from the chunk layouts and kept
// apart from the writer, so that tests check the writer's bytes against the
// layouts rather than against the writer itself. Every read is bounds-checked;
// a read outside the file throws.
#pragma once
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace datafile_test {

struct ChunkInfo {
    std::string id;
    uint32_t header;   // file offset of the chunk's id
    uint32_t payload;  // file offset of the payload
    uint32_t size;
};

class DataFileReader {
public:
    explicit DataFileReader(std::vector<uint8_t> bytes) : b_(std::move(bytes)) {}

    const std::vector<uint8_t>& bytes() const { return b_; }

    uint32_t u32(uint64_t at) const {
        check(at, 4);
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b_[at + i]) << (8 * i);
        return v;
    }
    int32_t i32(uint64_t at) const { return static_cast<int32_t>(u32(at)); }
    uint16_t u16(uint64_t at) const {
        check(at, 2);
        return static_cast<uint16_t>(b_[at] | b_[at + 1] << 8);
    }
    float f32(uint64_t at) const {
        uint32_t bits = u32(at);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    double f64(uint64_t at) const {
        uint64_t bits = u32(at) | static_cast<uint64_t>(u32(at + 4)) << 32;
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    // The NUL-terminated text at a file offset ("" for offset 0 is not assumed: 0 throws).
    std::string text(uint64_t at) const {
        if (at == 0) throw std::out_of_range("name offset 0");
        std::string s;
        for (uint64_t p = at;; ++p) {
            check(p, 1);
            if (b_[p] == 0) return s;
            s += static_cast<char>(b_[p]);
        }
    }

    // The chunk walk of the container: magic, length word, chunks back to back.
    std::vector<ChunkInfo> chunks() const {
        if (b_.size() < 8 || std::memcmp(b_.data(), "FORM", 4) != 0) throw std::runtime_error("no FORM");
        if (u32(4) != b_.size() - 8) throw std::runtime_error("FORM length does not match the file");
        std::vector<ChunkInfo> out;
        uint64_t at = 8;
        while (at < b_.size()) {
            check(at, 8);
            ChunkInfo c{std::string(reinterpret_cast<const char*>(&b_[at]), 4), static_cast<uint32_t>(at),
                        static_cast<uint32_t>(at + 8), u32(at + 4)};
            check(c.payload, c.size);
            out.push_back(c);
            at = static_cast<uint64_t>(c.payload) + c.size;
        }
        return out;
    }
    ChunkInfo chunk(const std::string& id) const {
        for (const ChunkInfo& c : chunks())
            if (c.id == id) return c;
        throw std::runtime_error("no chunk " + id);
    }
    bool has(const std::string& id) const {
        for (const ChunkInfo& c : chunks())
            if (c.id == id) return true;
        return false;
    }
    std::vector<std::string> chunkIds() const {
        std::vector<std::string> ids;
        for (const ChunkInfo& c : chunks()) ids.push_back(c.id);
        return ids;
    }

    // A pointer list at `at`: u32 count, then count u32 file offsets.
    std::vector<uint32_t> list(uint64_t at) const {
        uint32_t n = u32(at);
        check(at + 4, static_cast<uint64_t>(n) * 4);
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < n; ++i) out.push_back(u32(at + 4 + 4 * i));
        return out;
    }

    // STRG: the texts in pool order, and the file offset of each text.
    std::vector<std::string> strings() const {
        std::vector<std::string> out;
        for (uint32_t rec : list(chunk("STRG").payload)) out.push_back(text(rec + 4));
        return out;
    }
    uint32_t stringTextOffset(uint32_t index) const { return list(chunk("STRG").payload).at(index) + 4; }

    // The instruction offsets of a reference chain: starts at `first`, `count` links;
    // the distance lies in the low `bits` bits of the word after each instruction,
    // sign-extended (32 for FUNC, which uses the whole word).
    std::vector<uint32_t> chain(uint32_t first, uint32_t count, int bits) const {
        std::vector<uint32_t> out;
        int64_t at = first;
        for (uint32_t k = 0; k < count; ++k) {
            out.push_back(static_cast<uint32_t>(at));
            uint32_t w = u32(static_cast<uint64_t>(at) + 4);
            int64_t d;
            if (bits == 32) {
                d = static_cast<int32_t>(w);
            } else {
                uint32_t mask = (1u << bits) - 1;
                d = w & mask;
                if (d & (int64_t(1) << (bits - 1))) d -= int64_t(1) << bits;
            }
            at += d;
        }
        return out;
    }

private:
    void check(uint64_t at, uint64_t len) const {
        if (at > b_.size() || len > b_.size() - at) throw std::out_of_range("read outside the file");
    }
    std::vector<uint8_t> b_;
};

}  // namespace datafile_test
