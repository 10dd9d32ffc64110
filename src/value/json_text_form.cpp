#include "value/json_text_form.h"

#include <charconv>
#include <cmath>
#include <cstdio>

void JsonAppendEscaped(std::string& out, const char* text, size_t length)
{
    out += '"';
    size_t plain = 0;  // start of the run of bytes copied as they are
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 32 && c != '"' && c != '\\' && c != '/') continue;
        out.append(text + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u00%02x", c);
            out += buf;
        }
        }
    }
    out.append(text + plain, length - plain);
    out += '"';
}

void JsonAppendReal(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // to_chars with a precision writes exactly what printf's "%lf" does,
    // without printf's cost (most of a map's encoding went there). The
    // largest finite real takes 309 digits, a sign, a point and 6 decimals.
    char buf[330];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    out.append(buf, static_cast<size_t>(r.ptr - buf));
}
