/*
 * Screens header text in both directions, turning it into name and value pairs or clean "Name:
 * value" lines. Two character tests, one for names and one for values, decide for both directions.
 * No state is kept between calls, and a refused piece or line is dropped without a report.
 */
#include "platform/http_headers.h"

#include <cstring>

namespace {

bool IsTokenChar(unsigned char c) {
    // Bytes from 0x7F up fail here, so UTF-8 text can pass in a value but never in a name.
    if (c <= 0x20 || c >= 0x7F) return false;
    return std::strchr("()<>@,;:\\\"/[]?={}", c) == nullptr;
}

// A value may hold visible characters, blanks and tabs, and bytes of UTF-8
// text; never CR, LF, NUL or another control byte.
bool IsValueText(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative; without the cast it would
        // fail as below 0x20.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    return true;
}

}  // namespace

bool HttpIsToken(const char* text, size_t length) {
    if (text == nullptr || length == 0) return false;
    for (size_t i = 0; i < length; ++i) {
        if (!IsTokenChar(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

HttpHeaderList HttpSplitRequestHeaders(const char* text) {
    HttpHeaderList headers;
    if (text == nullptr) return headers;
    const std::string all(text);
    size_t start = 0;
    // For "A: 1\r\n" (6 characters) the second round starts at 6, finds an empty piece without a
    // separator and skips it; start then becomes 8 and the loop ends.
    while (start <= all.size()) {
        size_t end = all.find("\r\n", start);
        if (end == std::string::npos) end = all.size();
        const std::string piece = all.substr(start, end - start);
        start = end + 2;
        // "X: a:b" is kept, with the value "a:b"; "X: a: b" is dropped whole.
        const size_t sep = piece.find(": ");
        // Exactly two parts: one separator, and no second one after it.
        if (sep == std::string::npos || piece.find(": ", sep + 2) != std::string::npos) continue;
        std::string name = piece.substr(0, sep);
        std::string value = piece.substr(sep + 2);
        if (!HttpIsToken(name.data(), name.size()) || !IsValueText(value.data(), value.size())) continue;
        headers.emplace_back(std::move(name), std::move(value));
    }
    return headers;
}

bool HttpTakeResponseHeaderLine(const char* line, size_t length, std::string* headerText) {
    if (line == nullptr) return false;
    // The line's own end: CR LF, or a bare LF from a careless server.
    if (length > 0 && line[length - 1] == '\n') --length;
    if (length > 0 && line[length - 1] == '\r') --length;
    // Tested before the search for a colon, since a status line is no header; *headerText is left
    // as it is, and emptying it is up to the caller.
    if (length >= 5 && std::memcmp(line, "HTTP/", 5) == 0) return true;
    if (length == 0 || line[0] == ' ' || line[0] == '\t') return false;
    // The first colon splits, so a value may hold more of them. The name is not trimmed: "X-A : 1"
    // fails the token test because of its blank.
    const char* colon = static_cast<const char*>(std::memchr(line, ':', length));
    if (colon == nullptr) return false;
    const size_t nameLength = static_cast<size_t>(colon - line);
    if (!HttpIsToken(line, nameLength)) return false;
    const char* value = colon + 1;
    // For "X-A:  1 " the length is 8 and the name's 3, which leaves 4 for the value; trimming cuts
    // that to "1", and "X-A: 1\r\n" is appended.
    size_t valueLength = length - nameLength - 1;
    while (valueLength > 0 && (*value == ' ' || *value == '\t')) {
        ++value;
        --valueLength;
    }
    while (valueLength > 0 && (value[valueLength - 1] == ' ' || value[valueLength - 1] == '\t')) --valueLength;
    if (!IsValueText(value, valueLength)) return false;
    headerText->append(line, nameLength);
    headerText->append(": ");
    headerText->append(value, valueLength);
    headerText->append("\r\n");
    return false;
}
