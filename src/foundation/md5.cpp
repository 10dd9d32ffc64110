/*
 * Computes MD5 digests incrementally. MD5Init starts a message, MD5Update takes its bytes in
 * pieces of any length and runs Transform on each full 64-byte block, and MD5Final pads the rest
 * and writes the digest. All progress lives in the caller's MD5_CTX, so separate contexts do not
 * affect each other.
 */
#include "foundation/md5.h"

#include <cstring>

namespace {

// s must be 1 to 31, since a shift by 32 is undefined; kShift stays within 4 to 23.
inline uint32_t Rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

const int kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

void Transform(uint32_t state[4], const uint8_t block[64])
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = static_cast<uint32_t>(block[i * 4]) | static_cast<uint32_t>(block[i * 4 + 1]) << 8 |
               static_cast<uint32_t>(block[i * 4 + 2]) << 16 |
               static_cast<uint32_t>(block[i * 4 + 3]) << 24;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int k;
        // Sixteen steps per round. The multipliers are odd, so each round reads each of the 16
        // words once, in its own order: step 17 takes word (5 * 17 + 1) & 15 = 6.
        switch (i >> 4) {
        case 0: f = F(b, c, d); k = i; break;
        case 1: f = G(b, c, d); k = (5 * i + 1) & 15; break;
        case 2: f = H(b, c, d); k = (3 * i + 5) & 15; break;
        default: f = I(b, c, d); k = (7 * i) & 15; break;
        }
        // The order matters: the sum below still needs the old a and b, and the old d is saved to
        // become the next a.
        uint32_t t = d;
        d = c;
        c = b;
        b = b + Rotl(a + f + kSine[i] + x[k], kShift[i]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void MD5Init(MD5_CTX* ctx)
{
    // The block buffer needs no clearing, because a zero bit count marks it as empty.
    ctx->bits[0] = 0;
    ctx->bits[1] = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xEFCDAB89;
    ctx->state[2] = 0x98BADCFE;
    ctx->state[3] = 0x10325476;
}

void MD5Update(MD5_CTX* ctx, const void* bytes, uint32_t length)
{
    if (length == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // Bytes left in the buffer by earlier calls, derived from the bit count before it is raised:
    // after 70 bytes it is 6.
    uint32_t held = (ctx->bits[0] >> 3) & 0x3F;

    uint32_t low = ctx->bits[0] + (length << 3);
    // A smaller sum means the low word wrapped. The three bits that length << 3 loses are added to
    // the high word below.
    if (low < ctx->bits[0]) ctx->bits[1]++;
    ctx->bits[0] = low;
    ctx->bits[1] += length >> 29;

    if (held != 0) {
        uint32_t room = 64 - held;
        // A piece that exactly fills the block goes on to Transform, so 64 bytes are never left
        // waiting and MD5Final has room for its marker byte.
        if (length < room) {
            std::memcpy(ctx->in + held, p, length);
            return;
        }
        std::memcpy(ctx->in + held, p, room);
        Transform(ctx->state, ctx->in);
        p += room;
        length -= room;
    }
    while (length >= 64) {
        std::memcpy(ctx->in, p, 64);
        Transform(ctx->state, ctx->in);
        p += 64;
        length -= 64;
    }
    if (length != 0) std::memcpy(ctx->in, p, length);
}

// Padding overwrites the buffer and the state, so the context needs MD5Init before another
// message.
void MD5Final(MD5_CTX* ctx)
{
    uint32_t held = (ctx->bits[0] >> 3) & 0x3F;
    uint8_t* pad = ctx->in + held;
    *pad++ = 0x80;
    uint32_t room = 64 - 1 - held;
    // The length takes the last 8 bytes. With 55 bytes held, room is 8 and it fits; with 56, room
    // is 7 and an extra block is needed.
    if (room < 8) {
        std::memset(pad, 0, room);
        Transform(ctx->state, ctx->in);
        std::memset(ctx->in, 0, 56);
    } else {
        std::memset(pad, 0, room - 8);
    }
    // Low byte first, as the block is read. The count covers the message only, without the
    // padding.
    for (int i = 0; i < 4; ++i) {
        ctx->in[56 + i] = static_cast<uint8_t>(ctx->bits[0] >> (8 * i));
        ctx->in[60 + i] = static_cast<uint8_t>(ctx->bits[1] >> (8 * i));
    }
    Transform(ctx->state, ctx->in);
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i)
            ctx->digest[w * 4 + i] = static_cast<uint8_t>(ctx->state[w] >> (8 * i));
}
