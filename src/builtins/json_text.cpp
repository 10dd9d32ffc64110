/*
 * Checks JSON text strictly, parses it with json-c, and writes json-c trees back as text. Checker
 * is a recursive descent over the bytes that also measures the deepest nesting; JsonParseText runs
 * it first and sizes the json-c tokener from that depth. JsonWriteText builds the text in a
 * std::string through AppendValue, then copies it into a memory manager block. An undefined value
 * travels through a tree as a boolean that carries the address of g_UndefinedMarker.
 */
#include "builtins/json_text.h"

#include <json-c/json.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "foundation/memory_manager.h"
#include "value/json_text_form.h"

namespace {

// ---- Syntax check -----------------------------------------------------------

struct Checker {
    // The next byte to read. The methods move it forward as they accept input; after a false its
    // place means nothing, as the whole check ends there.
    const char* p;
    const char* end;
    bool allowControl;
    int deepest = 0;  // the most levels open at once

    void SkipSpace()
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    }
    bool Literal(const char* word)
    {
        const size_t n = strlen(word);
        // The length is compared first so that memcmp never reads past the end. In "truex" the
        // word is accepted and the left-over x makes the caller refuse the text.
        if (size_t(end - p) < n || memcmp(p, word, n) != 0) return false;
        p += n;
        return true;
    }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    static bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    bool Number()
    {
        if (p < end && *p == '-') ++p;
        if (p >= end || !IsDigit(*p)) return false;
        // A leading zero stands alone: "01" stops after the 0, and the 1 left over is refused by
        // the caller.
        if (*p == '0') {
            ++p;
        } else {
            while (p < end && IsDigit(*p)) ++p;
        }
        if (p < end && *p == '.') {
            ++p;
            if (p >= end || !IsDigit(*p)) return false;
            while (p < end && IsDigit(*p)) ++p;
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < end && (*p == '+' || *p == '-')) ++p;
            if (p >= end || !IsDigit(*p)) return false;
            while (p < end && IsDigit(*p)) ++p;
        }
        return true;
    }
    bool String()
    {
        ++p;  // the opening quote
        while (p < end) {
            // Unsigned, so that UTF-8 bytes from 128 up are not taken for negative numbers below
            // 32.
            const unsigned char c = static_cast<unsigned char>(*p++);
            if (c == '"') return true;
            if (c == '\\') {
                if (p >= end) return false;
                // A zero byte needs its own test below, since strchr would find it as the
                // terminator of the list.
                const char e = *p++;
                if (e == 'u') {
                    for (int i = 0; i < 4; ++i, ++p)
                        if (p >= end || !IsHex(*p)) return false;
                } else if (e == 0 || strchr("\"\\/bfnrt", e) == nullptr) {
                    return false;
                }
            } else if (c < 32 && !allowControl) {
                return false;
            }
        }
        return false;
    }
    // The depth is the number of structures open around this value: in [[1]] the outer array gets
    // 1, the inner one 2 and the number is read at 2. The limit in Object and Array also bounds
    // this recursion.
    bool Value(int depth)
    {
        SkipSpace();
        if (p >= end) return false;
        switch (*p) {
        case '{': return Object(depth + 1);
        case '[': return Array(depth + 1);
        case '"': return String();
        case 't': return Literal("true");
        case 'f': return Literal("false");
        case 'n': return Literal("null");
        default: return Number();
        }
    }
    bool Object(int depth)
    {
        if (depth > kJsonMaxDepth) return false;
        if (depth > deepest) deepest = depth;
        ++p;
        SkipSpace();
        // The empty form is accepted only here. After a comma the loop insists on another key, so
        // a trailing comma is refused.
        if (p < end && *p == '}') {
            ++p;
            return true;
        }
        for (;;) {
            SkipSpace();
            if (p >= end || *p != '"' || !String()) return false;
            SkipSpace();
            if (p >= end || *p++ != ':') return false;
            if (!Value(depth)) return false;
            SkipSpace();
            if (p >= end) return false;
            const char c = *p++;
            if (c == '}') return true;
            if (c != ',') return false;
        }
    }
    bool Array(int depth)
    {
        if (depth > kJsonMaxDepth) return false;
        if (depth > deepest) deepest = depth;
        ++p;
        SkipSpace();
        if (p < end && *p == ']') {
            ++p;
            return true;
        }
        for (;;) {
            if (!Value(depth)) return false;
            SkipSpace();
            if (p >= end) return false;
            const char c = *p++;
            if (c == ']') return true;
            if (c != ',') return false;
        }
    }
};

// ---- Writer -----------------------------------------------------------------

void AppendEscaped(std::string& out, const char* text, size_t length) { JsonAppendEscaped(out, text, length); }

// An object with a = 1 and an empty array b comes out as { "a": 1, "b": [ ] }.
void AppendValue(std::string& out, json_object* o)
{
    char buf[64];
    // This test must precede the type switch: an undefined is a boolean underneath and would be
    // written as false.
    if (o == nullptr || JsonIsUndefined(o)) {
        out += "null";
        return;
    }
    switch (json_object_get_type(o)) {
    case json_type_null: out += "null"; break;
    case json_type_boolean: out += json_object_get_boolean(o) ? "true" : "false"; break;
    case json_type_double: JsonAppendReal(out, json_object_get_double(o)); break;
    case json_type_int:
        snprintf(buf, sizeof buf, "%lld", static_cast<long long>(json_object_get_int64(o)));
        out += buf;
        break;
    case json_type_string:
        // The stored length is passed along so that a zero byte inside the string does not cut it
        // short.
        AppendEscaped(out, json_object_get_string(o), size_t(json_object_get_string_len(o)));
        break;
    case json_type_object: {
        out += '{';
        bool first = true;
        json_object_object_foreach(o, key, member)
        {
            out += first ? " " : ", ";
            first = false;
            AppendEscaped(out, key, strlen(key));
            out += ": ";
            AppendValue(out, member);
        }
        out += " }";
        break;
    }
    case json_type_array: {
        out += '[';
        const size_t n = json_object_array_length(o);
        for (size_t i = 0; i < n; ++i) {
            out += i == 0 ? " " : ", ";
            AppendValue(out, json_object_array_get_idx(o, i));
        }
        out += " ]";
        break;
    }
    }
}

// Only its address matters: it tells the engine's undefined from an ordinary false.
char g_UndefinedMarker;

// Used when json-c itself prints the tree; AppendValue recognises the marker instead.
int WriteUndefined(json_object*, printbuf* pb, int, int)
{
    return printbuf_memappend(pb, "null", 4);
}

// The levels of the deepest nesting of a valid text, or -1 when it is no JSON.
int ValidTextDepth(const char* text, size_t length, bool allowControlChars)
{
    if (text == nullptr) return -1;
    Checker c{text, text + length, allowControlChars};
    if (!c.Value(0)) return -1;
    c.SkipSpace();
    return c.p == c.end ? c.deepest : -1;
}

}  // namespace

bool JsonTextIsValid(const char* text, size_t length, bool allowControlChars)
{
    return ValidTextDepth(text, length, allowControlChars) >= 0;
}

bool JsonParseText(const char* text, size_t length, json_object** tree, bool allowControlChars)
{
    *tree = nullptr;
    // json_tokener_parse_ex takes an int length, so longer texts are refused before the cast
    // below.
    const int depth = length > size_t(INT_MAX) - 1 ? -1 : ValidTextDepth(text, length, allowControlChars);
    if (depth < 0) return false;
    // (the reader keeps a record per level it may open: as many as the text has)
    json_tokener* tok = json_tokener_new_ex(depth + 1);
    if (tok == nullptr) return false;
    json_object* object = json_tokener_parse_ex(tok, text, static_cast<int>(length));
    // The tokener cannot know whether more digits follow "42". Length 1 passes the terminating
    // zero of the empty string, which ends the number.
    if (json_tokener_get_error(tok) == json_tokener_continue) {
        // A lone number is only complete at the end of the input.
        object = json_tokener_parse_ex(tok, "", 1);
    }
    // Success is read from the tokener and not from the pointer, because the valid text null also
    // gives a null object.
    const bool ok = json_tokener_get_error(tok) == json_tokener_success;
    json_tokener_free(tok);
    if (!ok) {
        if (object != nullptr) json_object_put(object);
        return false;
    }
    *tree = object;
    return true;
}

char* JsonWriteText(json_object* object)
{
    std::string out;
    try {
        AppendValue(out, object);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // With the terminator added, the block is at most 2147483647 bytes.
    if (out.size() >= size_t(INT32_MAX)) return nullptr;
    char* text = static_cast<char*>(MM_ALLOC(out.size() + 1));
    if (text == nullptr) return nullptr;
    memcpy(text, out.c_str(), out.size() + 1);
    return text;
}

json_object* JsonNewUndefined()
{
    json_object* o = json_object_new_boolean(0);
    // No delete function is given, since the marker is static and must not be freed.
    json_object_set_serializer(o, WriteUndefined, &g_UndefinedMarker, nullptr);
    return o;
}

bool JsonIsUndefined(json_object* object)
{
    return object != nullptr && json_object_get_userdata(object) == &g_UndefinedMarker;
}
