// Text forms of the digests as their callers print them.
#pragma once
#include <cstdio>
#include <string>

#include "foundation/md5.h"
#include "foundation/sha1.h"

inline std::string MD5Text(const MD5_CTX& ctx)
{
    char out[33];
    for (int i = 0; i < 16; ++i) std::snprintf(out + 2 * i, 3, "%02x", ctx.digest[i]);
    return out;
}

inline std::string SHA1Text(const SHA1Context& ctx)
{
    char out[41];
    for (int i = 0; i < 5; ++i) std::snprintf(out + 8 * i, 9, "%08x", ctx.state[i]);
    return out;
}
