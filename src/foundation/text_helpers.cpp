#include "foundation/text_helpers.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "foundation/memory_manager.h"
#include "foundation/text_utf8.h"

char* IntToText(int32_t v, char* out, int32_t base)
{
    if (base < 2 || base > 36) {
        out[0] = '\0';
        return out;
    }
    // The table is mirrored around '0' so that the remainder of a negative
    // value (which has the value's sign) picks its digit directly; no negation
    // is needed, which keeps the most negative value exact.
    static const char kDigits[] =
        "zyxwvutsrqponmlkjihgfedcba9876543210123456789abcdefghijklmnopqrstuvwxyz";
    char* p = out;
    bool negative = v < 0;
    do {
        int32_t q = v / base;
        *p++ = kDigits[35 + (v - q * base)];
        v = q;
    } while (v != 0);
    if (negative) *p++ = '-';
    *p = '\0';
    for (char *l = out, *r = p - 1; l < r; ++l, --r) {
        char t = *l;
        *l = *r;
        *r = t;
    }
    return out;
}

int32_t HashToNewlineInPlace(char* text)
{
    if (text == nullptr) return 0;

    const char* read = text;
    char* write = text;
    int32_t count = 0;
    bool afterBackslash = false;
    while (*read != 0) {
        const char* start = read;
        uint16_t c = Utf8Decode(&read);
        if (c == '#') {
            if (afterBackslash) {
                write[-1] = '#';
            } else {
                *write++ = '\r';
                ++count;
            }
        } else {
            // The output never gets ahead of the input, so an overlapping
            // forward copy is safe.
            while (start < read) *write++ = *start++;
            ++count;
        }
        afterBackslash = c == '\\';
    }
    *write = '\0';
    return count;
}

char* GetEnvironmentVariable(const char* name)
{
    if (name == nullptr) return nullptr;
    const char* value = std::getenv(name);
    if (value == nullptr) return nullptr;
    size_t size = std::strlen(value) + 1;
    MemoryManager_PushContext("string copy");
    char* copy = static_cast<char*>(MM_ALLOC(size));
    MemoryManager_PopContext();
    if (copy != nullptr) std::memcpy(copy, value, size);
    return copy;
}

bool IsBigEndian()
{
    return std::endian::native == std::endian::big;
}
