// base64_*, md5_* and sha1_*: Base64 texts and lower-case hexadecimal
// digests of texts and game files.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "builtins/file/encoding_builtins.h"
#include "builtins/file/file_internal.h"
#include "value/abi/function_registry.h"
#include "foundation/base64.h"
#include "foundation/io/file_paths.h"
#include "foundation/io/load_save_file.h"
#include "foundation/md5.h"
#include "foundation/memory_manager.h"
#include "foundation/sha1.h"
#include "foundation/text_utf8.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

constexpr size_t kFilePiece = 2048;

const char* Text(RValue* args)
{
    const char* text = ZRGetString(args, 0);
    return text ? text : "";
}

// Something the two digests are fed through.
struct Digest {
    virtual ~Digest() = default;
    virtual void Update(const void* bytes, size_t length) = 0;
    virtual std::string Hex() = 0;
};

struct Md5Digest : Digest {
    MD5_CTX ctx;
    Md5Digest() { MD5Init(&ctx); }
    void Update(const void* bytes, size_t length) override
    {
        const auto* p = static_cast<const uint8_t*>(bytes);
        while (length > 0) {
            const uint32_t n = length > 0x40000000 ? 0x40000000 : static_cast<uint32_t>(length);
            MD5Update(&ctx, p, n);
            p += n;
            length -= n;
        }
    }
    std::string Hex() override
    {
        MD5Final(&ctx);
        char text[33];
        for (int i = 0; i < 16; ++i) snprintf(text + 2 * i, 3, "%02x", ctx.digest[i]);
        return text;
    }
};

struct Sha1Digest : Digest {
    SHA1Context ctx;
    Sha1Digest() { SHA1Init(&ctx); }
    void Update(const void* bytes, size_t length) override
    {
        const auto* p = static_cast<const uint8_t*>(bytes);
        while (length > 0) {
            const int32_t n = length > 0x10000000 ? 0x10000000 : static_cast<int32_t>(length);
            SHA1Update(&ctx, p, n);
            p += n;
            length -= static_cast<size_t>(n);
        }
    }
    std::string Hex() override
    {
        SHA1Final(&ctx);
        char text[41];
        for (int i = 0; i < 5; ++i) snprintf(text + 8 * i, 9, "%08x", ctx.state[i]);
        return text;
    }
};

// Feeds the game file (the save area's copy first, else the bundle's) into
// the digest; false when it is in neither place or cannot be read.
bool DigestFile(const char* name, Digest& digest)
{
    char path[kPathAreaSize];
    if (SaveAreaHasFile(name)) {
        ResolveSavePath(path, name, sizeof path);
        FILE* f = fopen(path, "rb");
        if (!f) return false;
        // Read in pieces until the file ends, whatever size it claimed.
        uint8_t piece[kFilePiece];
        size_t got;
        while ((got = fread(piece, 1, sizeof piece, f)) > 0) digest.Update(piece, got);
        const bool ok = !ferror(f);
        fclose(f);
        return ok;
    }
    if (BundleHasFile(name)) {
        ResolveBundlePath(path, name, sizeof path);
        LoadSaveFile* f = LoadSave_fopen(path, "rb");
        if (!f) return false;
        digest.Update(LoadSave_GetData(f), static_cast<size_t>(LoadSave_GetSize(f)));
        LoadSave_fclose(f);
        return true;
    }
    return false;
}

void F_Base64Encode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = Text(args);
    const size_t length = strlen(text);
    // A text longer than a string holds, or one there is no memory for, is
    // the empty string, as other texts made too long are.
    const uint64_t size = Base64TextBytes(length);  // (with its zero byte)
    char* out = size <= INT32_MAX ? static_cast<char*>(MM_ALLOC(size)) : nullptr;
    if (out == nullptr) {
        RValue_SetString(&result, "");
        return;
    }
    Base64Encode(text, length, out);
    RValue_SetString(&result, out);
    MM_FREE(out);
}

void F_Base64Decode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = Text(args);
    const size_t length = strlen(text);
    // Four characters never make more than three bytes.
    const uint64_t size = static_cast<uint64_t>(length) / 4 * 3 + 4;
    auto* out = static_cast<uint8_t*>(MM_ALLOC_CLEAR(size));
    if (out == nullptr) {
        RValue_SetString(&result, "");
        return;
    }
    Base64Decode(text, static_cast<int32_t>(size), out, true);
    RValue_SetString(&result, reinterpret_cast<const char*>(out));
    MM_FREE(out);
}

// Feeds the 16-bit form of a UTF-8 text (one unit per character, low byte
// first) in pieces: a copy of the whole form, twice the text's size, could
// be refused for a long text.
void DigestUtf16(RValue& result, Digest&& digest, const char* text)
{
    uint8_t piece[kFilePiece];
    size_t used = 0;
    while (*text) {
        const uint16_t unit = Utf8Decode(&text);
        piece[used++] = static_cast<uint8_t>(unit & 0xFF);
        piece[used++] = static_cast<uint8_t>(unit >> 8);
        if (used == sizeof piece) {
            digest.Update(piece, used);
            used = 0;
        }
    }
    digest.Update(piece, used);
    RValue_SetString(&result, digest.Hex().c_str());
}

void DigestText(RValue& result, Digest&& digest, const void* bytes, size_t length)
{
    digest.Update(bytes, length);
    RValue_SetString(&result, digest.Hex().c_str());
}

void F_Md5StringUtf8(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = Text(args);
    DigestText(result, Md5Digest(), text, strlen(text));
}

void F_Md5StringUnicode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DigestUtf16(result, Md5Digest(), Text(args));
}

void F_Md5File(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = ZRGetString(args, 0);
    Md5Digest digest;
    RValue_SetString(&result, name && DigestFile(name, digest) ? digest.Hex().c_str() : nullptr);
}

void F_Sha1StringUtf8(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = Text(args);
    DigestText(result, Sha1Digest(), text, strlen(text));
}

void F_Sha1StringUnicode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DigestUtf16(result, Sha1Digest(), Text(args));
}

void F_Sha1File(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = ZRGetString(args, 0);
    Sha1Digest digest;
    RValue_SetString(&result, name && DigestFile(name, digest) ? digest.Hex().c_str() : nullptr);
}

}  // namespace

// The order fixes the built-ins' ids.
const BuiltinEntry kEncodingFunctions[] = {
    {"base64_encode", F_Base64Encode, 1, 0},
    {"base64_decode", F_Base64Decode, 1, 0},
    {"md5_string_utf8", F_Md5StringUtf8, 1, 0},
    {"md5_string_unicode", F_Md5StringUnicode, 1, 0},
    {"md5_file", F_Md5File, 1, 0},
    {"sha1_string_utf8", F_Sha1StringUtf8, 1, 0},
    {"sha1_string_unicode", F_Sha1StringUnicode, 1, 0},
    {"sha1_file", F_Sha1File, 1, 0},
};

void InitEncodingFunctions()
{
    Function_AddTable(kEncodingFunctions);
}
