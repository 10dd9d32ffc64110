/*
 * Bytes enter at the write index and leave at the read index, both wrapping at the size; equal
 * indices mean empty. Write and Read take their count under one hold of the lock, then copy and
 * move their own index under a second. Destroy must not overlap other calls, since it deletes the
 * lock they use.
 */
#include "foundation/ring_buffer.h"

#include <cstring>

#include "foundation/memory_manager.h"
#include "foundation/mutex.h"

namespace {

struct Hold {
    explicit Hold(Mutex* m) : m_mutex(m) { m_mutex->Lock(); }
    ~Hold() { m_mutex->Unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    Mutex* m_mutex;
};

}  // namespace

bool RingBuffer::Create(uint64_t size)
{
    // Made before the size is checked, so a refused Create still leaves a mutex for Destroy to
    // delete.
    m_lock = new Mutex("ZRRingBufferMutex");
    m_read = 0;
    m_write = 0;
    m_size = 0;
    m_data = nullptr;
    if (size == 0 || size > uint64_t(INT32_MAX)) return false;
    m_data = static_cast<uint8_t*>(MM_ALLOC_CLEAR(size));
    if (m_data == nullptr) return false;
    m_size = size;
    return true;
}

void RingBuffer::Destroy()
{
    MM_FREE(m_data);
    m_data = nullptr;
    m_size = 0;
    m_read = 0;
    m_write = 0;
    delete m_lock;
    m_lock = nullptr;
}

// Without storage (never created, or creation refused) the counts are 0
// instead of a division by a zero size.
uint64_t RingBuffer::Available()
{
    if (m_lock == nullptr) return 0;
    Hold hold(m_lock);
    if (m_size == 0) return 0;
    return (m_size + uint64_t(m_write) - uint64_t(m_read)) % m_size;
}

uint64_t RingBuffer::FreeSpace()
{
    if (m_lock == nullptr) return 0;
    Hold hold(m_lock);
    if (m_size == 0) return 0;
    // With size 8, read 2 and write 6, 4 bytes are held and 3 are free.
    return (m_size + uint64_t(m_read) - uint64_t(m_write) - 1) % m_size;
}

uint64_t RingBuffer::Write(const void* src, uint64_t n)
{
    // The reader only moves the read index, so the free count can only grow
    // between the two holds.
    const uint64_t f = FreeSpace();
    if (f == 0 || n == 0) return 0;
    Hold hold(m_lock);
    const uint64_t m = n < f ? n : f;
    const uint64_t w = uint64_t(m_write);
    // The part up to the end of the storage; the rest wraps to its start. With size 8, w 6 and m
    // 3, two bytes go last, one goes first, and the index becomes 1.
    const uint64_t first = m < m_size - w ? m : m_size - w;
    const auto* bytes = static_cast<const uint8_t*>(src);
    std::memcpy(m_data + w, bytes, first);
    std::memcpy(m_data, bytes + first, m - first);
    m_write = int32_t((w + m) % m_size);
    return m;
}

uint64_t RingBuffer::Read(void* dst, uint64_t n)
{
    // The writer only moves the write index, so this count cannot shrink before the second hold.
    const uint64_t a = Available();
    if (a == 0 || n == 0) return 0;
    Hold hold(m_lock);
    const uint64_t m = n < a ? n : a;
    const uint64_t r = uint64_t(m_read);
    const uint64_t first = m < m_size - r ? m : m_size - r;
    auto* bytes = static_cast<uint8_t*>(dst);
    std::memcpy(bytes, m_data + r, first);
    std::memcpy(bytes + first, m_data, m - first);
    m_read = int32_t((r + m) % m_size);
    return m;
}
