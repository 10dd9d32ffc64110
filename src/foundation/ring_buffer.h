// Fixed-size byte queue between one writing and one reading thread (audio
// capture). One byte always stays empty, so size - 1 bytes fit.
#pragma once
#include <cstdint>

class Mutex;

class RingBuffer {
public:
    // Storage of `size` zeroed bytes. Sizes the 32-bit indices cannot address,
    // and a failed allocation, leave a buffer that holds nothing (false).
    bool Create(uint64_t size);
    void Destroy();
    uint64_t Available();
    uint64_t FreeSpace();
    uint64_t Write(const void* src, uint64_t n);
    uint64_t Read(void* dst, uint64_t n);

    Mutex* m_lock = nullptr;
    uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
    int32_t m_read = 0;
    int32_t m_write = 0;
};
