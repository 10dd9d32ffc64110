// Secure map files: an 80-character tag derived from the device identifier,
// then the Base64 text of the map's JSON text with its zero byte. A file made
// on another device, or altered in its tag, does not load.
#include <cstdio>
#include <cstring>

#include "builtins/json_mapping.h"
#include "foundation/base64.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_table.h"
#include "foundation/io/file_io.h"
#include "foundation/memory_manager.h"
#include "foundation/sha1.h"
#include "platform/device_id.h"
#include "value/ds/builtins/ds_builtin_args.h"
#include "value/ds/builtins/ds_builtin_routines.h"
#include "value/ds/builtins/ds_builtins.h"

namespace {

constexpr int32_t kTagLength = 80;
// The fixed choices of the tag: where the insertion point is read from, and
// the two constants the salt character is combined with.
constexpr int32_t kSaltPosition = 5;
constexpr int32_t kSaltOdd = 0x5C;
constexpr int32_t kSaltEven = 0x36;

void Sha1Text(const char* text, uint32_t out[5])
{
    SHA1Context ctx;
    SHA1Init(&ctx);
    SHA1Update(&ctx, text, static_cast<int32_t>(strlen(text) + 1));  // with the zero byte
    SHA1Final(&ctx);
    memcpy(out, ctx.state, sizeof(ctx.state));
}

char* CurrentDeviceTag()
{
    char* id = nullptr;
    GetDeviceIdString(&id);
    char* tag = DeriveSecureSaveKey(id);
    MM_FREE(id);
    return tag;
}

// The secure block: tag and Base64 text, without a terminator; *length gets
// its size. Null when a map's text or the block could not be made (too long,
// no memory): an empty map in its place would overwrite a save with nothing.
char* BuildSecureBlock(int32_t mapIndex, size_t* length)
{
    *length = 0;
    char* json = nullptr;
    if (DsMapToJsonText(mapIndex, &json) && json == nullptr) return nullptr;
    const char* text = json != nullptr ? json : "{ }";
    const size_t textBytes = strlen(text) + 1;
    const size_t base64Size = Base64TextBytes(textBytes);
    char* base64 = static_cast<char*>(MM_ALLOC(base64Size));
    if (base64 == nullptr) {
        MM_FREE(json);
        return nullptr;
    }
    Base64Encode(text, textBytes, base64);
    const size_t base64Length = strlen(base64);

    char* block = static_cast<char*>(MM_ALLOC(kTagLength + base64Length + 1));
    if (block == nullptr) {
        MM_FREE(base64);
        MM_FREE(json);
        return nullptr;
    }
    char* tag = CurrentDeviceTag();
    memcpy(block, tag, kTagLength);
    memcpy(block + kTagLength, base64, base64Length + 1);
    *length = kTagLength + base64Length;
    MM_FREE(tag);
    MM_FREE(base64);
    MM_FREE(json);
    return block;
}

// Checks the tag (up to 80 bytes given) and reads the body into a new map;
// the map's index, or -1.
int32_t LoadSecureContent(const char* tagBytes, size_t tagLength, const char* body, size_t bodyLength)
{
    char given[kTagLength + 1] = {};
    memcpy(given, tagBytes, tagLength < size_t(kTagLength) ? tagLength : size_t(kTagLength));
    char* tag = CurrentDeviceTag();
    const bool same = memcmp(given, tag, kTagLength) == 0;
    MM_FREE(tag);
    if (!same || bodyLength > size_t(INT32_MAX) - 8) return -1;

    char* text = static_cast<char*>(MM_ALLOC(bodyLength + 1));
    if (bodyLength > 0) memcpy(text, body, bodyLength);
    text[bodyLength] = 0;
    const int32_t decodedSize = static_cast<int32_t>(bodyLength / 4 * 3 + 4);
    uint8_t* decoded = static_cast<uint8_t*>(MM_ALLOC(size_t(decodedSize)));
    Base64Decode(text, decodedSize, decoded, true);
    decoded[decodedSize - 1] = 0;  // the text ends inside the block whatever the body held
    const int32_t index = JsonTextToDsMap(reinterpret_cast<const char*>(decoded), -1);
    MM_FREE(decoded);
    MM_FREE(text);
    return index;
}

}  // namespace

char* DeriveSecureSaveKey(const char* deviceId)
{
    const char* id = deviceId != nullptr && deviceId[0] != 0 ? deviceId : "0";
    const int32_t length = static_cast<int32_t>(strlen(id));
    // Insertion point from the identifier itself, kept inside it.
    const int32_t code = static_cast<signed char>(id[kSaltPosition % length]);
    const int32_t n = ((code % length) + length) % length;
    const int32_t salted = static_cast<signed char>(id[n]) ^ ((n & 1) ? kSaltOdd : kSaltEven);
    char salt[16];
    snprintf(salt, sizeof salt, "%03d", salted);

    const size_t saltLength = strlen(salt);
    char* text = static_cast<char*>(MM_ALLOC(size_t(length) + saltLength + 1));
    memcpy(text, id, size_t(n));
    memcpy(text + n, salt, saltLength);
    memcpy(text + n + saltLength, id + n, size_t(length - n) + 1);

    uint32_t a[5];
    uint32_t b[5];
    Sha1Text(text, a);
    Sha1Text(salt, b);
    MM_FREE(text);

    char* tag = static_cast<char*>(MM_ALLOC(kTagLength + 1));
    for (int i = 0; i < 5; ++i) snprintf(tag + i * 16, 17, "%08x%08x", a[i], b[i]);
    return tag;
}

DS_BUILTIN(F_DsMapSecureSave)
{
    DsResultReal(result, 0.0);
    const int32_t index = DsIntArg(args, 0);
    const char* name = ZRGetString(args, 1);
    size_t length = 0;
    char* block = BuildSecureBlock(index, &length);
    if (block != nullptr && name != nullptr && length <= size_t(INT32_MAX)) SaveFileToSaveArea(name, block, static_cast<int32_t>(length));
    MM_FREE(block);
}

DS_BUILTIN(F_DsMapSecureLoad)
{
    DsResultReal(result, -1.0);
    const char* name = ZRGetString(args, 0);
    if (name == nullptr || !FileExistsInSaveArea(name)) return;
    int32_t size = 0;
    uint8_t* data = LoadFileFromSaveArea(name, &size);
    if (data == nullptr) return;
    const size_t total = size > 0 ? size_t(size) : 0;
    const size_t tagBytes = total < size_t(kTagLength) ? total : size_t(kTagLength);
    const char* bytes = reinterpret_cast<const char*>(data);
    result.val = LoadSecureContent(bytes, tagBytes, bytes + tagBytes, total - tagBytes);
    MM_FREE(data);
}

DS_BUILTIN(F_DsMapSecureLoadBuffer)
{
    DsResultReal(result, -1.0);
    IBuffer* buffer = Buffer_Get(DsIntArg(args, 0));
    if (buffer == nullptr) return;
    char tag[kTagLength] = {};
    const int32_t tagBytes = buffer->ReadBytes(tag, 1, kTagLength);
    const int32_t position = buffer->m_Position < 0 ? 0 : buffer->m_Position;
    const int32_t rest = buffer->m_Size > position ? buffer->m_Size - position : 0;
    char* body = static_cast<char*>(MM_ALLOC(size_t(rest) + 1));
    const int32_t bodyBytes = rest > 0 ? buffer->ReadBytes(body, 1, rest) : 0;
    result.val = LoadSecureContent(tag, size_t(tagBytes), body, size_t(bodyBytes));
    MM_FREE(body);
}

DS_BUILTIN(F_DsMapSecureSaveBuffer)
{
    DsResultReal(result, 0.0);
    const int32_t mapIndex = DsIntArg(args, 0);
    const int32_t bufferIndex = DsIntArg(args, 1);
    size_t length = 0;
    char* block = BuildSecureBlock(mapIndex, &length);
    if (block == nullptr) {
        result.val = -1.0;  // nothing written: Buffer_Write's answer for what it cannot encode
        return;
    }
    RValue text;
    RValue_SetUndefined(&text);
    RValue_MakeString(&text, block);
    result.val = Buffer_Write(bufferIndex, eBuffer_Text, &text);
    RValue_Free(&text);
    MM_FREE(block);
}
