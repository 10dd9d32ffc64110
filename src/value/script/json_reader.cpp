/*
 * Parses JSON text by recursive descent in one forward pass, building script values as it goes.
 * Read checks that the root is a container, Value picks a parser from the next character, and
 * Object and Array call Value again for their contents. They share one cursor, p_, and one scratch
 * string, text_, which the next string overwrites. A parser that returns false ends the parse:
 * there is no backtracking and no error text, since a refused text goes to the json-c tokener.
 * Containers are garbage-collector roots while they are filled.
 */
#include "value/script/json_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "value/garbage_collector.h"
#include "value/script/array_object.h"
#include "value/script/runtime_state.h"
#include "value/script/script_values.h"
#include "value/script_object.h"

namespace {

// A strict reader for the common case, which builds the values directly: a
// text of standard JSON whose root is an object or an array, nested at most
// kFastDepth deep, with integers of at most 15 digits, reals strtod reads in
// range, no \u0000 or surrogate escapes, no raw control bytes in strings and
// only space, tab, CR and LF between tokens. For every such text the json-c
// tokener builds the same tree and JsonToValue the same values; any other
// text makes the reader give up, and the tokener reads it as before (its
// values and its error messages).
class FastJsonReader {
public:
    // The text is borrowed and must outlive the reader. Parsing is bounded by end_, so no
    // terminator is needed.
    FastJsonReader(const char* text, size_t length) : p_(text), end_(text + length) {}

    bool Read(RValue* result)
    {
        SkipSpace();
        if (p_ >= end_ || (*p_ != '{' && *p_ != '[')) return false;
        if (!Value(result, 0)) return false;
        SkipSpace();
        // Anything but white space after the root refuses the text, as in [1] x. The root is
        // complete by then, so it is released before result goes back to undefined.
        if (p_ == end_) return true;
        JSV_Release(result);
        *result = JSV_Undefined();
        return false;
    }

private:
    // Value admits a container while depth is below this. The root is checked at depth 0 and its
    // children at 1, so 30 nested brackets pass and the 31st is refused, which also bounds the
    // recursion on the native stack.
    static constexpr int kFastDepth = 30;

    void SkipSpace()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    enum class Separator { Comma, Closed, Other };

    // What follows a member or element: a comma, the closing bracket (both
    // taken), or anything else.
    Separator AfterItem(char close)
    {
        SkipSpace();
        if (p_ < end_ && *p_ == ',') {
            ++p_;
            return Separator::Comma;
        }
        if (p_ < end_ && *p_ == close) {
            ++p_;
            return Separator::Closed;
        }
        return Separator::Other;
    }

    bool Literal(const char* word, size_t n)
    {
        // The length test comes first so that memcmp cannot run past end_. A longer word such as
        // trueX passes here and is refused by AfterItem, which finds the X.
        if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
        p_ += n;
        return true;
    }

    static int Hex(char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // A string into text_ (the opening quote at p_).
    bool String()
    {
        // Plain bytes are not copied one at a time: run marks where the current unescaped stretch
        // began, and the stretch is appended when a quote or a backslash ends it.
        text_.clear();
        ++p_;
        const char* run = p_;
        for (;;) {
            if (p_ >= end_) return false;
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                text_.append(run, static_cast<size_t>(p_ - run));
                ++p_;
                return true;
            }
            if (c < 0x20) return false;
            if (c != '\\') {
                ++p_;
                continue;
            }
            text_.append(run, static_cast<size_t>(p_ - run));
            // A backslash as the last byte of the text is refused before p_[1] is read.
            if (end_ - p_ < 2) return false;
            const char e = p_[1];
            p_ += 2;
            switch (e) {
            case '"': text_ += '"'; break;
            case '\\': text_ += '\\'; break;
            case '/': text_ += '/'; break;
            case 'b': text_ += '\b'; break;
            case 'f': text_ += '\f'; break;
            case 'n': text_ += '\n'; break;
            case 'r': text_ += '\r'; break;
            case 't': text_ += '\t'; break;
            case 'u': {
                if (end_ - p_ < 4) return false;
                uint32_t cp = 0;
                for (int i = 0; i < 4; ++i) {
                    const int h = Hex(p_[i]);
                    if (h < 0) return false;
                    cp = cp * 16 + static_cast<uint32_t>(h);
                }
                p_ += 4;
                // A zero would cut short the C string that a name is passed as, and a surrogate
                // needs its partner to form a character, so both are left to the tokener.
                if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
                // The code point is written as UTF-8: U+00E9 gives C3 A9 and U+20AC gives E2 82
                // AC. Three bytes are enough, as four hex digits stop at FFFF.
                if (cp < 0x80) {
                    text_ += static_cast<char>(cp);
                } else if (cp < 0x800) {
                    text_ += static_cast<char>(0xC0 | (cp >> 6));
                    text_ += static_cast<char>(0x80 | (cp & 0x3F));
                } else {
                    text_ += static_cast<char>(0xE0 | (cp >> 12));
                    text_ += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                    text_ += static_cast<char>(0x80 | (cp & 0x3F));
                }
                break;
            }
            default: return false;
            }
            run = p_;
        }
    }

    bool Number(RValue* out)
    {
        const char* start = p_;
        if (*p_ == '-') ++p_;
        const char* digits = p_;
        if (p_ >= end_ || *p_ < '0' || *p_ > '9') return false;
        // A leading zero stands alone: in 01 the number ends after the 0, and AfterItem then
        // refuses the 1.
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        bool integer = true;
        if (p_ < end_ && *p_ == '.') {
            integer = false;
            ++p_;
            if (p_ >= end_ || *p_ < '0' || *p_ > '9') return false;
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            integer = false;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ >= end_ || *p_ < '0' || *p_ > '9') return false;
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        // A digit or sign right after the number would have been read by it.
        char buf[64];
        const size_t n = static_cast<size_t>(p_ - start);
        // strtoll and strtod need a terminated string, so the number is copied; 64 characters or
        // more would leave no room for the terminator.
        if (n >= sizeof buf) return false;
        std::memcpy(buf, start, n);
        buf[n] = '\0';
        if (integer) {
            // The sign is not counted, as digits starts after it. Fifteen digits stay below 2^53,
            // so the conversion to double is exact.
            if (p_ - digits > 15) return false;
            *out = JSV_Real(static_cast<double>(std::strtoll(buf, nullptr, 10)));
            return true;
        }
        // strtod reports a range error through errno but does not clear it on success, so a stale
        // value would refuse good numbers. 1e400 is refused this way. The stop test catches a
        // locale whose decimal point is not a dot.
        errno = 0;
        char* stop = nullptr;
        const double d = std::strtod(buf, &stop);
        if (errno != 0 || stop != buf + n || !std::isfinite(d)) return false;
        *out = JSV_Real(d);
        return true;
    }

    bool Value(RValue* out, int depth)
    {
        *out = JSV_Undefined();
        if (p_ >= end_) return false;
        switch (*p_) {
        case '{': return depth < kFastDepth && Object(out, depth + 1);
        case '[': return depth < kFastDepth && Array(out, depth + 1);
        case '"':
            if (!String()) return false;
            *out = JSV_StringN(text_.data(), static_cast<int32_t>(text_.size()));
            return true;
        case 't':
            if (!Literal("true", 4)) return false;
            *out = JSV_Real(1.0);
            return true;
        case 'f':
            if (!Literal("false", 5)) return false;
            *out = JSV_Real(0.0);
            return true;
        case 'n': return Literal("null", 4);
        default: return Number(out);
        }
    }

    bool Object(RValue* out, int depth)
    {
        ZRObjectBase* obj = JS_NewPlainObject();
        *out = JSV_Object(obj);
        // Rooted while nested values allocate. GCRoots_Pop takes no argument, so pushes and pops
        // must pair up; failures therefore break out of the loop instead of returning.
        GCRoots_Push(obj);
        ++p_;
        SkipSpace();
        bool ok = true;
        if (p_ < end_ && *p_ == '}') {
            ++p_;
        } else {
            for (;;) {
                SkipSpace();
                // This also refuses a trailing comma, since a name must follow each comma.
                if (p_ >= end_ || *p_ != '"' || !String()) {
                    ok = false;
                    break;
                }
                // A copy, because Value reuses text_ for strings and nested names.
                const std::string name = text_;
                SkipSpace();
                if (p_ >= end_ || *p_ != ':') {
                    ok = false;
                    break;
                }
                ++p_;
                SkipSpace();
                RValue v;
                if (!Value(&v, depth)) {
                    // A nested container that failed half way is still held by v and has not been
                    // attached to the object.
                    JSV_Release(&v);
                    ok = false;
                    break;
                }
                AddValueProperty(obj, name.c_str(), &v, JS_ATTR_ALL);
                JSV_Release(&v);
                const Separator next = AfterItem('}');
                if (next == Separator::Comma) continue;
                ok = next == Separator::Closed;
                break;
            }
        }
        GCRoots_Pop();
        return ok;
    }

    bool Array(RValue* out, int depth)
    {
        ZRObjectBase* array = JS_NewArray(0);
        *out = JSV_Object(array);
        GCRoots_Push(array);
        ZRObjectBase* store = JS_ElementStore(array);
        ++p_;
        SkipSpace();
        // Without an element store nothing can be appended, so the loop is skipped and the text
        // refused.
        bool ok = store != nullptr;
        if (ok && p_ < end_ && *p_ == ']') {
            ++p_;
        } else {
            while (ok) {
                SkipSpace();
                RValue v;
                if (!Value(&v, depth)) {
                    JSV_Release(&v);
                    ok = false;
                    break;
                }
                const uint32_t count = store->m_slotCount;
                // Room is asked for in growing steps, from 4 slots to 6, 9 and 13, so a long array
                // does not reserve again for each element.
                if (count >= store->m_slotCapacity &&
                    !JS_ElementStoreReserve(store, count < 4 ? 4 : count + count / 2)) {
                    JSV_Release(&v);
                    ok = false;
                    break;
                }
                store->m_slots[count] = v;  // the reference moves into the store
                store->m_slots[count].flags = JS_ATTR_ALL;  // enumerable, as JsonToValue's
                // Raised after the slot is filled, so the count does not cover an unwritten slot.
                store->m_slotCount = count + 1;
                const Separator next = AfterItem(']');
                if (next == Separator::Comma) continue;
                ok = next == Separator::Closed;
                break;
            }
        }
        GCRoots_Pop();
        return ok;
    }

    const char* p_;
    const char* end_;
    std::string text_;
};

}  // namespace

bool JS_ReadStandardJson(const char* text, size_t length, RValue* result)
{
    *result = JSV_Undefined();
    // Undefined is stored first because a root that is neither object nor array is refused before
    // anything else is written.
    return FastJsonReader(text, length).Read(result);
}
