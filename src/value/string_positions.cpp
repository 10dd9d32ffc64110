#include "value/string_positions.h"

#include "foundation/text_utf8.h"

namespace {

bool IsContinuation(uint8_t c) { return (c & 0xC0) == 0x80; }


// One walk over the text: ASCII or not, the character count, and whether
// the start of a character can be found walking back (no lead byte looks
// like a continuation byte and every continuation byte does).
void Learn(RefString* s) {
    const auto* t = reinterpret_cast<const uint8_t*>(s->text);
    StringPositions p{};
    p.known = 1;
    if (t == nullptr) {
        p.ascii = 1;
        s->positions = p;
        return;
    }
    int32_t i = 0;
    while (t[i] != 0 && t[i] < 0x80) ++i;
    if (t[i] == 0) {
        p.ascii = 1;
        p.count = uint32_t(i);
        s->positions = p;
        return;
    }
    int32_t count = i;
    bool backward = true;
    while (t[i] != 0) {
        const uint8_t lead = t[i];
        if (IsContinuation(lead)) backward = false;
        const int32_t width = Utf8SequenceLength(lead);
        ++i;
        for (int32_t k = 1; k < width && t[i] != 0; ++k, ++i) {
            if (!IsContinuation(t[i])) backward = false;
        }
        ++count;
    }
    p.count = uint32_t(count);
    p.backward = backward ? 1 : 0;
    // The walk ended past the last character: that place is the first one
    // found.
    p.hintChar = uint32_t(count);
    p.hintByte = uint32_t(i);
    s->positions = p;
    // The byte length is where the walk stopped, kept for as long as the
    // positions are (a text changed in place forgets both): a text made from
    // bytes holding a zero ends at that zero.
    s->length = i;
}

StringPositions& Known(RefString* s) {
    if (!s->positions.known) Learn(s);
    return s->positions;
}

}  // namespace

int32_t StringPositions_CountSlow(RefString* s) { return int32_t(Known(s).count); }

int32_t StringPositions_Bytes(RefString* s) {
    const StringPositions& p = Known(s);
    // (a text read byte by byte asks this at every byte, whatever character
    // positions are asked for between: no walk after the first)
    return p.ascii ? int32_t(p.count) : s->length;
}

int32_t StringPositions_OffsetSlow(RefString* s, int64_t k) {
    StringPositions& p = Known(s);
    if (k <= 0) return 0;
    const int32_t target = k >= int64_t(p.count) ? int32_t(p.count) : int32_t(k);
    if (p.ascii) return target;
    const auto* t = reinterpret_cast<const uint8_t*>(s->text);
    // From the nearer of the start and the character found last; back from
    // it only where lead bytes can be told from the others.
    int32_t at = int32_t(p.hintChar), byte = int32_t(p.hintByte);
    if (at > target && (!p.backward || target < at - target)) at = byte = 0;
    if (at <= target) {
        for (; at < target; ++at) {
            const int32_t width = Utf8SequenceLength(t[byte]);
            ++byte;
            for (int32_t w = 1; w < width && t[byte] != 0; ++w) ++byte;
        }
    } else {
        for (; at > target; --at) {
            --byte;
            while (IsContinuation(t[byte])) --byte;
        }
    }
    p.hintChar = uint32_t(target);
    p.hintByte = uint32_t(byte);
    return byte;
}
