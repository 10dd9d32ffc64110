// SHA-1 message digest (FIPS 180-1) for the buffer digests and sha1_*
// built-ins. The digest is the five state words once SHA1Final answers true.
#pragma once
#include <cstdint>

struct SHA1Context {
    uint32_t state[5];         // H0..H4
    uint32_t lengthLow;        // message length in bits
    uint32_t lengthHigh;
    int32_t index;             // bytes held in block
    uint8_t block[64];
    int32_t computed;
    int32_t corrupted;         // input after finishing, or a length overflow
};

void SHA1Init(SHA1Context* ctx);
// A length of 0 or less adds nothing.
void SHA1Update(SHA1Context* ctx, const void* bytes, int32_t length);
// False when the context is corrupted.
bool SHA1Final(SHA1Context* ctx);
