#include "foundation/crc32.h"

#include <bit>
#include <cstring>

namespace {

struct CrcTables {
    uint32_t byte[256];
    // slice[k][b]: the table's step for byte b followed by k zero bytes, so
    // eight bytes are folded in with eight independent look-ups instead of a
    // chain of eight dependent ones (map keys are eight-byte numbers).
    uint32_t slice[8][256];
};

constexpr CrcTables MakeTables()
{
    CrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t.byte[i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i) {
        t.slice[0][i] = t.byte[i];
        for (int k = 1; k < 8; ++k) t.slice[k][i] = (t.slice[k - 1][i] >> 8) ^ t.byte[t.slice[k - 1][i] & 0xFF];
    }
    return t;
}

// Made by the compiler: nothing to build (or race over on network threads)
// at run time, and no check of that at every call.
constexpr CrcTables kTables = MakeTables();
constexpr const uint32_t (&g_crcTable)[256] = kTables.byte;
constexpr const uint32_t (&g_sliceTables)[8][256] = kTables.slice;

}  // namespace

uint32_t CRC32_Block(const void* bytes, int32_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    if (length <= 0) return crc;
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    int32_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= length; i += 8) {
            uint32_t lo, hi;
            std::memcpy(&lo, p + i, 4);
            std::memcpy(&hi, p + i + 4, 4);
            lo ^= crc;
            crc = g_sliceTables[7][lo & 0xFF] ^ g_sliceTables[6][(lo >> 8) & 0xFF] ^ g_sliceTables[5][(lo >> 16) & 0xFF] ^
                  g_sliceTables[4][lo >> 24] ^ g_sliceTables[3][hi & 0xFF] ^ g_sliceTables[2][(hi >> 8) & 0xFF] ^
                  g_sliceTables[1][(hi >> 16) & 0xFF] ^ g_sliceTables[0][hi >> 24];
        }
    }
    for (; i < length; ++i) crc = g_crcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t CRC32_Eight(uint64_t word)
{
    if constexpr (std::endian::native != std::endian::little) return CRC32_Block(&word, 8);
    const uint32_t lo = static_cast<uint32_t>(word) ^ 0xFFFFFFFFu, hi = static_cast<uint32_t>(word >> 32);
    return g_sliceTables[7][lo & 0xFF] ^ g_sliceTables[6][(lo >> 8) & 0xFF] ^ g_sliceTables[5][(lo >> 16) & 0xFF] ^
           g_sliceTables[4][lo >> 24] ^ g_sliceTables[3][hi & 0xFF] ^ g_sliceTables[2][(hi >> 8) & 0xFF] ^
           g_sliceTables[1][(hi >> 16) & 0xFF] ^ g_sliceTables[0][hi >> 24];
}

uint32_t CRC32_String(const char* text)
{
    uint32_t crc = 0xFFFFFFFFu;
    if (text == nullptr) return crc;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
        crc = g_crcTable[(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return crc;
}
