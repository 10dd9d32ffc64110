/*
 * Decodes and encodes text as 16-bit characters of one to three bytes, and builds counting,
 * comparing and searching on the decoder. Utf8Decode moves the caller's cursor past what it read,
 * so the loops here advance by whole characters. Texts end at a zero byte, and no routine checks
 * for null pointers.
 */
#include "foundation/text_utf8.h"

#include <cwctype>

// Steps over the terminator too when called on it, so a caller must stop at a zero before decoding
// again.
uint16_t Utf8Decode(const char** cursor)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(*cursor);
    uint32_t lead = p[0];
    uint32_t cp;
    if ((lead & 0x80) == 0) {
        cp = lead;
        p += 1;
    } else if ((lead & 0x20) == 0) {
        // Each continuation byte is looked at only when the one before it was
        // not the terminator, so a cut-off sequence stops on the zero.
        cp = (lead & 0x1F) << 6;
        p += 1;
        if (*p != 0) {
            cp |= *p & 0x3F;
            p += 1;
        }
    } else {
        // The lead's marker bits land above bit 15 and fall to the final cast: E2 82 AC gives
        // 0xE20AC, returned as 0x20AC.
        cp = lead << 12;
        p += 1;
        if (*p != 0) {
            cp |= (*p & 0x3F) << 6;
            p += 1;
            if (*p != 0) {
                cp |= *p & 0x3F;
                p += 1;
            }
        }
    }
    *cursor = reinterpret_cast<const char*>(p);
    return static_cast<uint16_t>(cp);
}

// Writes one to three bytes and no terminator, leaving the cursor after them. Bits above the low
// 16 are dropped.
void Utf8Encode(char** cursor, uint32_t codePoint)
{
    uint32_t cp = codePoint & 0xFFFF;
    unsigned char* p = reinterpret_cast<unsigned char*>(*cursor);
    if (cp < 0x80) {
        *p++ = static_cast<unsigned char>(cp);
    } else if (cp < 0x800) {
        *p++ = static_cast<unsigned char>(0xC0 | (cp >> 6));
        *p++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else {
        *p++ = static_cast<unsigned char>(0xE0 | ((cp >> 12) & 0x0F));
        *p++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    }
    *cursor = reinterpret_cast<char*>(p);
}

int32_t Utf8Length(const char* text)
{
    int32_t count = 0;
    while (*text != 0) {
        Utf8Decode(&text);
        ++count;
    }
    return count;
}

int32_t Utf8CompareN(const char* a, const char* b, int32_t n)
{
    if (n == 0) return 0;
    for (;;) {
        int32_t ca = Utf8Decode(&a);
        int32_t cb = Utf8Decode(&b);
        // Equal zeros end both texts, so neither is read past its end even when n is larger than
        // their length.
        if (ca != cb || ca == 0) return ca - cb;
        if (--n <= 0) return 0;
    }
}

int32_t Utf8CompareNoCase(const char* a, const char* b)
{
    for (;;) {
        int32_t ca = Utf8Decode(&a);
        int32_t cb = Utf8Decode(&b);
        if (std::towlower(static_cast<wint_t>(ca)) != std::towlower(static_cast<wint_t>(cb)) ||
            ca == 0 || cb == 0) {
            // The difference is of the characters before folding: "a" against "B" gives 97 - 66 =
            // 31.
            return ca - cb;
        }
    }
}

const char* Utf8Find(const char* text, const char* find)
{
    // Counted in characters, as Utf8CompareN expects. An empty find has length 0 and matches at
    // the start of a text that is not empty; an empty text gives null.
    int32_t findLength = Utf8Length(find);
    const char* p = text;
    while (*p != 0) {
        if (Utf8CompareN(p, find, findLength) == 0) return p;
        Utf8Decode(&p);
    }
    return nullptr;
}

const char* Utf8FindLastOf2(const char* text, uint16_t c1, uint16_t c2)
{
    // Walked forwards so that character boundaries are the ones every other
    // routine sees, and nothing before the start of the text is touched.
    const char* found = nullptr;
    const char* p = text;
    while (*p != 0) {
        const char* start = p;
        uint16_t c = Utf8Decode(&p);
        // Later matches replace earlier ones; start is kept because p is already past the
        // character.
        if (c == c1 || c == c2) found = start;
    }
    return found;
}
