// The engine's UTF-8: zero-terminated text of one- to three-byte sequences,
// characters are 16-bit code points. The sequence length comes from the lead
// byte alone (bit 7 clear: 1; bit 5 clear: 2; bit 5 set: 3), so a stray
// continuation byte is read as a lead byte. No routine here reads past the
// terminating zero, even when the text ends inside a sequence.
#pragma once
#include <cstdint>

// The byte length of the sequence that starts with this lead byte.
inline int32_t Utf8SequenceLength(uint8_t lead) { return lead < 0x80 ? 1 : (lead & 0x20) != 0 ? 3 : 2; }

// Decodes the character at the cursor and advances the cursor over it. A
// sequence cut short by the terminating zero gives the bits it has and leaves
// the cursor on the zero.
uint16_t Utf8Decode(const char** cursor);
inline uint16_t Utf8Decode(char** cursor) {
    return Utf8Decode(const_cast<const char**>(cursor));
}

// Writes the low 16 bits of the code point as 1, 2 or 3 bytes and advances.
void Utf8Encode(char** cursor, uint32_t codePoint);

// Number of characters before the terminating zero.
int32_t Utf8Length(const char* text);

// Compares the first n characters by code point; a text that ends early takes
// part with its zero. A negative n compares the first characters.
int32_t Utf8CompareN(const char* a, const char* b, int32_t n);

// Compares after lower-casing each code point (current locale); the result is
// the difference of the unmapped code points where they differ.
int32_t Utf8CompareNoCase(const char* a, const char* b);

// First character position of text where find starts, or null.
const char* Utf8Find(const char* text, const char* find);

// The last character equal to c1 or c2, or null.
const char* Utf8FindLastOf2(const char* text, uint16_t c1, uint16_t c2);
