// The MD5 digest of some bytes as lower-case hex, for tests that check
// what the runner hashes or sends.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/md5.h"

inline std::string Md5Hex(const std::string& bytes) {
    MD5_CTX ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, bytes.data(), static_cast<uint32_t>(bytes.size()));
    MD5Final(&ctx);
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", ctx.digest[i]);
    return hex;
}
