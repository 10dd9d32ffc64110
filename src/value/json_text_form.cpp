#include "value/json_text_form.h"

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
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%lf", value);
    if (n < static_cast<int>(sizeof buf)) {
        out.append(buf, static_cast<size_t>(n));
        return;
    }
    // "%lf" of a large real runs to hundreds of digits.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%lf", value);
    text.resize(static_cast<size_t>(n));
    out += text;
}
