/*
 * Hashes a byte stream in 64-byte blocks. SHA1Update gathers bytes in the context's block and
 * counts their bits; each full block is folded into the five state words by ProcessBlock, which
 * also empties it. SHA1Final pads the remainder and appends the bit count. SHA1Init must come
 * first, and again before a context is reused.
 */
#include "foundation/sha1.h"

namespace {

inline uint32_t Rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

void ProcessBlock(SHA1Context* ctx)
{
    static const uint32_t kK[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
    uint32_t w[80];
    for (int t = 0; t < 16; ++t) {
        // Words are built big-endian by shifts, so the host's byte order does not matter.
        w[t] = static_cast<uint32_t>(ctx->block[t * 4]) << 24 |
               static_cast<uint32_t>(ctx->block[t * 4 + 1]) << 16 |
               static_cast<uint32_t>(ctx->block[t * 4 + 2]) << 8 |
               static_cast<uint32_t>(ctx->block[t * 4 + 3]);
    }
    for (int t = 16; t < 80; ++t) w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3],
             e = ctx->state[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f;
        if (t < 20) f = (b & c) | (~b & d);
        else if (t < 40) f = b ^ c ^ d;
        else if (t < 60) f = (b & c) | (b & d) | (c & d);
        else f = b ^ c ^ d;
        // Each of the four constants serves twenty rounds, in step with the choice of f.
        uint32_t temp = Rotl(a, 5) + f + e + w[t] + kK[t / 20];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = temp;
    }
    ctx->state[0] += a;
    ctx->state[1] += b;
    ctx->state[2] += c;
    ctx->state[3] += d;
    ctx->state[4] += e;
    ctx->index = 0;
}

}  // namespace

void SHA1Init(SHA1Context* ctx)
{
    ctx->lengthLow = 0;
    ctx->lengthHigh = 0;
    ctx->index = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xEFCDAB89;
    ctx->state[2] = 0x98BADCFE;
    ctx->state[3] = 0x10325476;
    ctx->state[4] = 0xC3D2E1F0;
    ctx->computed = 0;
    ctx->corrupted = 0;
}

void SHA1Update(SHA1Context* ctx, const void* bytes, int32_t length)
{
    // A negative length would otherwise walk memory for billions of bytes.
    if (length <= 0) return;
    // Adding bytes after SHA1Final spoils the context for good: later calls to SHA1Final give
    // false until SHA1Init.
    if (ctx->computed || ctx->corrupted) {
        ctx->corrupted = 1;
        return;
    }
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (int32_t i = 0; i < length; ++i) {
        ctx->block[ctx->index++] = p[i];
        ctx->lengthLow += 8;
        // The count grows in steps of 8, so it wraps to exactly 0, after 512 MiB, and carries into
        // the high word.
        if (ctx->lengthLow == 0) {
            ctx->lengthHigh++;
            if (ctx->lengthHigh == 0) {
                ctx->corrupted = 1;
                return;
            }
        }
        // Emptying a full block at once leaves SHA1Final room for its 0x80 byte.
        if (ctx->index == 64) ProcessBlock(ctx);
    }
}

bool SHA1Final(SHA1Context* ctx)
{
    if (ctx->corrupted) return false;
    // A repeated call must not pad and hash again, which would change the digest.
    if (ctx->computed) return true;
    ctx->block[ctx->index++] = 0x80;
    // The last 8 bytes are for the length. With 55 bytes held the marker makes 56 and it fits;
    // with 56 it makes 57, so this block is zero-filled and a second one carries the length.
    if (ctx->index > 56) {
        while (ctx->index < 64) ctx->block[ctx->index++] = 0;
        ProcessBlock(ctx);
    }
    while (ctx->index < 56) ctx->block[ctx->index++] = 0;
    for (int i = 0; i < 4; ++i) {
        ctx->block[56 + i] = static_cast<uint8_t>(ctx->lengthHigh >> (24 - 8 * i));
        ctx->block[60 + i] = static_cast<uint8_t>(ctx->lengthLow >> (24 - 8 * i));
    }
    ProcessBlock(ctx);
    ctx->computed = 1;
    return true;
}
