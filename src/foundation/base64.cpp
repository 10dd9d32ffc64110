/*
 * Turns bytes into text and back through a 24-bit group: three bytes fill it from the top, and its
 * four 6-bit values, highest first, index kAlphabet. DecodeChar inverts that table by character
 * ranges, so the two must agree.
 */
#include "foundation/base64.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of an alphabet character, or -1.
int DecodeChar(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

void Base64Encode(const void* input, size_t length, char* output)
{
    const uint8_t* in = static_cast<const uint8_t*>(input);
    char* out = output;
    size_t i = 0;
    for (; length - i >= 3; i += 3) {
        const uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = kAlphabet[v & 63];
    }
    const size_t rest = length - i;
    // A lone byte gives two characters and "==", two bytes give three and "=": 0x4D becomes
    // "TQ==".
    if (rest > 0) {
        const uint32_t v = (uint32_t(in[i]) << 16) | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0);
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
    *out = 0;
}

int32_t Base64Decode(const char* text, int32_t size, uint8_t* output, bool terminate)
{
    if (!text || !output || size <= 0) return 0;
    const int32_t limit = size - 1;  // the last output byte is kept for the terminator
    int32_t written = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (;;) {
        uint32_t group = 0;
        int k = 0;
        for (; k < 4; ++k) {
            const int v = DecodeChar(p[k]);
            // The terminating zero is outside the alphabet too, so the loop stops there and reads
            // nothing past the end of the text.
            if (v < 0) break;
            group |= uint32_t(v) << (18 - 6 * k);
        }
        // k characters carry 6k bits, and only whole bytes count: "TQ==" stops at k = 2 with group
        // 0x4D0000 and gives the one byte 0x4D. A single leftover character gives none.
        const int bytes = k == 4 ? 3 : (k > 0 ? k - 1 : 0);
        for (int b = 0; b < bytes; ++b) {
            if (written < limit) output[written++] = uint8_t(group >> (16 - 8 * b));
        }
        if (k < 4) break;
        p += 4;
    }
    if (terminate && written < limit) output[written] = 0;
    return written;
}
