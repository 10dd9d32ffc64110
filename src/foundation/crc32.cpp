#include "foundation/crc32.h"

#include <mutex>

namespace {

uint32_t g_crcTable[256];
std::once_flag g_crcTableBuilt;

void BuildTable()
{
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        g_crcTable[i] = c;
    }
}

// Packets are hashed on network threads too, so the first build must not race.
inline void EnsureTable() { std::call_once(g_crcTableBuilt, BuildTable); }

}  // namespace

void CRC32_InitTable()
{
    EnsureTable();
}

uint32_t CRC32_Block(const void* bytes, int32_t length)
{
    EnsureTable();
    uint32_t crc = 0xFFFFFFFFu;
    if (length <= 0) return crc;
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (int32_t i = 0; i < length; ++i) crc = g_crcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t CRC32_String(const char* text)
{
    EnsureTable();
    uint32_t crc = 0xFFFFFFFFu;
    if (text == nullptr) return crc;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
        crc = g_crcTable[(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return crc;
}
