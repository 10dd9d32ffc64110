/*
 * Parses JSON text into a tree of Json nodes by recursive descent and looks up values in that
 * tree. Json_Create runs a Parser over the text; each parse method starts at the first character
 * of its value and on success leaves pos just behind it. Child nodes are linked to their parent
 * before they are filled, so after a failure Json_Dispose on the root frees the half-built tree.
 * The place of the last failure is kept in two shared pointers into the caller's text, usable only
 * while that text exists.
 */
#include "skeleton/json/json.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

#include "skeleton/runtime/runtime_memory.h"

namespace {

const char* s_errorPosition = nullptr;
const char* s_errorEnd = nullptr;

// Numbers are read in the "C" conventions whatever the process locale says;
// the locale object is made once and never installed.
locale_t CLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// A cursor over the text, which ends at end or at the first zero byte, whichever comes first.
struct Parser {
    const char* pos;
    const char* end;
    int depth;

    bool AtEnd() const { return pos >= end || *pos == '\0'; }
    char Peek() const { return AtEnd() ? '\0' : *pos; }
    // The length is tested first so the comparison cannot read past the end of the text.
    bool Matches(const char* word) const {
        const size_t n = strlen(word);
        return static_cast<size_t>(end - pos) >= n && memcmp(pos, word, n) == 0;
    }

    // Every byte from 1 to 32 counts as space; a zero byte does not, so skipping stops at a
    // terminator.
    void SkipSpace() {
        while (pos < end && static_cast<unsigned char>(*pos) >= 1 && static_cast<unsigned char>(*pos) <= 32) ++pos;
    }

    // Returns false so that callers can fail in one statement. Outer levels pass on a nested false
    // without calling this again, so the innermost position is kept.
    bool Fail() {
        s_errorPosition = pos;
        s_errorEnd = end;
        return false;
    }

    bool ParseValue(Json* item);
    bool ParseString(Json* item);
    bool ParseNumber(Json* item);
    bool ParseArray(Json* item);
    bool ParseObject(Json* item);
    int HexDigits(unsigned* value);
};

Json* NewNode() { return SKEL_NEW(Json); }

bool IsNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// Collects the characters a number may contain and lets strtod_l decide how many belong to it. For
// "1.5-2" it takes "1.5", pos moves by 3, and the caller meets the "-".
bool Parser::ParseNumber(Json* item) {
    const char* start = pos;
    const char* stop = pos;
    while (stop < end && IsNumberChar(*stop)) ++stop;
    // The number's characters as a terminated text; long runs (huge numbers)
    // go through a heap copy.
    char small[64];
    std::string large;
    const size_t n = static_cast<size_t>(stop - start);
    const char* text;
    // Strictly less, to leave room for the terminating zero.
    if (n < sizeof small) {
        memcpy(small, start, n);
        small[n] = '\0';
        text = small;
    } else {
        large.assign(start, n);
        text = large.c_str();
    }
    char* after = nullptr;
    const double d = strtod_l(text, &after, CLocale());
    // Nothing could be converted, as with a lone "-".
    if (after == text) return Fail();
    pos = start + (after - text);
    // Values beyond the float range become infinity explicitly, because casting such a double is
    // undefined.
    float f;
    if (std::isnan(d)) f = static_cast<float>(d);
    else if (std::fabs(d) > FLT_MAX) f = d < 0 ? -INFINITY : INFINITY;
    else f = static_cast<float>(d);
    item->type = JSON_NUMBER;
    item->valueFloat = f;
    // The integer is the float cut towards zero and held to the int32 range: 1.9 gives 1 and 3e9
    // gives INT32_MAX. Casting outside that range would be undefined.
    if (std::isnan(f)) item->valueInt = 0;
    else if (f >= 2147483647.0f) item->valueInt = INT32_MAX;
    else if (f <= -2147483648.0f) item->valueInt = INT32_MIN;
    else item->valueInt = static_cast<int32_t>(f);
    return true;
}

// Up to four hex digits; the count read.
int Parser::HexDigits(unsigned* value) {
    *value = 0;
    int n = 0;
    // Stops at the first character that is no hex digit and leaves it unread: "41z" gives 0x41 and
    // a count of 2.
    for (; n < 4 && pos < end; ++n, ++pos) {
        const char c = *pos;
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else break;
        *value = *value * 16 + digit;
    }
    return n;
}

bool Parser::ParseString(Json* item) {
    if (Peek() != '"') return Fail();
    ++pos;
    // Characters up to the closing quote, a backslash and its follower counting as one.
    size_t count = 0;
    for (const char* p = pos; p < end && *p != '"' && *p != '\0'; ++p, ++count)
        if (*p == '\\' && p + 1 < end && p[1] != '\0') ++p;
    char* out = static_cast<char*>(SKEL_MALLOC(count + 1));
    if (out == nullptr) return Fail();
    char* o = out;
    while (!AtEnd() && *pos != '"') {
        if (*pos != '\\') {
            *o++ = *pos++;
            continue;
        }
        ++pos;
        if (AtEnd()) break;  // a backslash as the last character
        const char c = *pos++;
        switch (c) {
            case 'b': *o++ = '\b'; break;
            case 'f': *o++ = '\f'; break;
            case 'n': *o++ = '\n'; break;
            case 'r': *o++ = '\r'; break;
            case 't': *o++ = '\t'; break;
            case 'u': {
                unsigned code;
                HexDigits(&code);
                // A zero would end the C string early, and a low surrogate without a high one is
                // no character; both are dropped.
                if (code == 0 || (code >= 0xDC00 && code <= 0xDFFF)) break;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (!(end - pos >= 2 && pos[0] == '\\' && pos[1] == 'u')) break;
                    pos += 2;
                    unsigned low;
                    HexDigits(&low);
                    if (low < 0xDC00 || low > 0xDFFF) break;
                    // Each half carries ten bits: D83D and DE00 give 0xF400 | 0x200 = 0xF600, plus
                    // 0x10000 is 0x1F600.
                    code = 0x10000 + (((code & 0x3FF) << 10) | (low & 0x3FF));
                }
                // Written as UTF-8 in one to four bytes by size: 0xE9 becomes C3 A9.
                if (code < 0x80) {
                    *o++ = static_cast<char>(code);
                } else if (code < 0x800) {
                    *o++ = static_cast<char>(0xC0 | (code >> 6));
                    *o++ = static_cast<char>(0x80 | (code & 0x3F));
                } else if (code < 0x10000) {
                    *o++ = static_cast<char>(0xE0 | (code >> 12));
                    *o++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                    *o++ = static_cast<char>(0x80 | (code & 0x3F));
                } else {
                    *o++ = static_cast<char>(0xF0 | (code >> 18));
                    *o++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
                    *o++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                    *o++ = static_cast<char>(0x80 | (code & 0x3F));
                }
                break;
            }
            // Quote, slash and backslash stand for themselves, and so does an unknown escape
            // letter.
            default: *o++ = c; break;
        }
    }
    *o = '\0';
    if (!AtEnd()) ++pos;  // the closing quote; an unterminated string is accepted
    item->type = JSON_STRING;
    item->valueString = out;
    return true;
}

bool Parser::ParseArray(Json* item) {
    ++pos;
    item->type = JSON_ARRAY;
    SkipSpace();
    if (Peek() == ']') {
        ++pos;
        return true;
    }
    Json* child = NewNode();
    if (child == nullptr) return Fail();
    // Linked before it is parsed, so a failure below still leaves it within reach of Json_Dispose.
    item->child = child;
    SkipSpace();
    if (!ParseValue(child)) return false;
    SkipSpace();
    item->size = 1;
    while (Peek() == ',') {
        Json* next = NewNode();
        if (next == nullptr) return Fail();
        child->next = next;
        child = next;
        ++pos;
        SkipSpace();
        // A value must follow each comma, so "[1,]" fails here at the "]".
        if (!ParseValue(child)) return false;
        SkipSpace();
        ++item->size;
    }
    if (Peek() != ']') return Fail();
    ++pos;
    return true;
}

bool Parser::ParseObject(Json* item) {
    ++pos;
    item->type = JSON_OBJECT;
    SkipSpace();
    if (Peek() == '}') {
        ++pos;
        return true;
    }
    Json* child = nullptr;
    for (;;) {
        Json* member = NewNode();
        if (member == nullptr) return Fail();
        if (child == nullptr) item->child = member;
        else child->next = member;
        child = member;
        SkipSpace();
        if (!ParseString(child)) return false;
        SkipSpace();
        // The key was parsed as a string value; its text moves to name. valueString must be
        // cleared, or the value would share the pointer and Json_Dispose would free it twice.
        child->name = child->valueString;
        child->valueString = nullptr;
        if (Peek() != ':') return Fail();
        ++pos;
        SkipSpace();
        if (!ParseValue(child)) return false;
        SkipSpace();
        ++item->size;
        if (Peek() != ',') break;
        ++pos;
    }
    if (Peek() != '}') return Fail();
    ++pos;
    return true;
}

// The first character decides the kind of value, so no branch has to back up.
bool Parser::ParseValue(Json* item) {
    const char c = Peek();
    if (c == '"') return ParseString(item);
    if (c == '-' || (c >= '0' && c <= '9')) return ParseNumber(item);
    if (c == 'f' && Matches("false")) {
        item->type = JSON_FALSE;
        pos += 5;
        return true;
    }
    if (c == 'n' && Matches("null")) {
        item->type = JSON_NULL;
        pos += 4;
        return true;
    }
    if (c == 't' && Matches("true")) {
        item->type = JSON_TRUE;
        // Lets Json_GetInt read true as 1.
        item->valueInt = 1;
        pos += 4;
        return true;
    }
    if (c == '[' || c == '{') {
        // Bounds the recursion here, and with it that of Json_Dispose, whatever the nesting of the
        // input.
        if (depth >= JSON_MAX_DEPTH) return Fail();
        ++depth;
        const bool ok = c == '[' ? ParseArray(item) : ParseObject(item);
        --depth;
        return ok;
    }
    return Fail();
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (LowerAscii(*a) != LowerAscii(*b)) return false;
    // Equal only if both texts ended together; a prefix such as "rot" does not match "rotate".
    return *a == *b;
}

}  // namespace

// Returns a tree the caller must free with Json_Dispose, or null on failure. Only the first value
// is parsed; text behind it is not looked at.
Json* Json_Create(const char* text, size_t length) {
    s_errorPosition = nullptr;
    s_errorEnd = nullptr;
    if (text == nullptr) return nullptr;
    Json* root = NewNode();
    if (root == nullptr) return nullptr;
    Parser parser{text, text + length, 0};
    parser.SkipSpace();
    if (!parser.ParseValue(root)) {
        Json_Dispose(root);
        return nullptr;
    }
    return root;
}

// Walks siblings in a loop and recurses only into children, so a long array does not deepen the
// stack. It also frees the nodes following the given one, so it is meant for a root.
void Json_Dispose(Json* node) {
    while (node != nullptr) {
        Json* next = node->next;
        if (node->child != nullptr) Json_Dispose(node->child);
        SKEL_FREE(node->valueString);
        SKEL_FREE(node->name);
        SKEL_FREE(node);
        node = next;
    }
}

const char* Json_GetError() { return s_errorPosition; }

// Length of the text from the failure to its end, or to a zero byte before that; 0 when the last
// parse succeeded.
size_t Json_GetErrorLength() {
    if (s_errorPosition == nullptr) return 0;
    const void* zero = memchr(s_errorPosition, '\0', static_cast<size_t>(s_errorEnd - s_errorPosition));
    return zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - s_errorPosition)
                           : static_cast<size_t>(s_errorEnd - s_errorPosition);
}

// Searches direct children only, ignoring ASCII case, and the first of several equal keys wins. A
// null key finds the first child without a name, such as an array element.
Json* Json_GetItem(Json* object, const char* key) {
    if (object == nullptr) return nullptr;
    for (Json* c = object->child; c != nullptr; c = c->next) {
        if (key == nullptr) {
            if (c->name == nullptr) return c;
        } else if (c->name != nullptr && EqualIgnoringCase(c->name, key)) {
            return c;
        }
    }
    return nullptr;
}

// The default stands in only for a missing key; an item of another type gives whatever its
// valueString holds.
const char* Json_GetString(Json* object, const char* key, const char* defaultValue) {
    Json* item = Json_GetItem(object, key);
    return item != nullptr ? item->valueString : defaultValue;
}

float Json_GetFloat(Json* object, const char* key, float defaultValue) {
    Json* item = Json_GetItem(object, key);
    return item != nullptr ? item->valueFloat : defaultValue;
}

// Reads the integer stored during parsing, so 7.9 gives 7.
int32_t Json_GetInt(Json* object, const char* key, int32_t defaultValue) {
    Json* item = Json_GetItem(object, key);
    return item != nullptr ? item->valueInt : defaultValue;
}
