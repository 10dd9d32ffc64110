#include "value/ref_string_chars.h"

#include <cstring>

#include "foundation/text_utf8.h"

namespace {

struct AsciiTexts {
    char bytes[128][2];
};

constexpr AsciiTexts MakeTexts()
{
    AsciiTexts t{};
    for (int c = 0; c < 128; ++c) t.bytes[c][0] = static_cast<char>(c);
    return t;
}

constexpr AsciiTexts kTexts = MakeTexts();

// Each record known as one ASCII character from the start (the zero's is
// never handed out).
constexpr AsciiCharTable MakeTable()
{
    AsciiCharTable t{};
    for (int c = 0; c < 128; ++c) {
        RefString& s = t.records[c];
        s.text = const_cast<char*>(kTexts.bytes[c]);
        s.refCount = 1;
        s.length = 1;
        s.capacity = 0;
        s.positions = StringPositions{};
        s.positions.known = 1;
        s.positions.ascii = 1;
        s.positions.count = 1;
    }
    return t;
}

}  // namespace

// (in the program's image: ready before any code runs)
constinit AsciiCharTable g_AsciiChars = MakeTable();

void RValue_SetOtherCharacterAt(RValue* result, const char* p)
{
    const auto c = static_cast<unsigned char>(*p);
    char bytes[4];
    char* cursor = bytes;
    if (c != 0) Utf8Encode(&cursor, Utf8Decode(&p));
    // (a sequence that decodes to 0 gives the empty string; an overlong one
    // of an ASCII character, that character)
    RValue_SetShortString(result, bytes, strnlen(bytes, static_cast<size_t>(cursor - bytes)));
}
