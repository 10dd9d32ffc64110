// MD5 message digest (RFC 1321) for the buffer digests and md5_* built-ins.
#pragma once
#include <cstdint>

struct MD5_CTX {
    uint32_t bits[2];      // message length in bits, low word first
    uint32_t state[4];     // A, B, C, D
    uint8_t in[64];        // the block being filled
    uint8_t digest[16];    // written by MD5Final
};

void MD5Init(MD5_CTX* ctx);
void MD5Update(MD5_CTX* ctx, const void* bytes, uint32_t length);
void MD5Final(MD5_CTX* ctx);
