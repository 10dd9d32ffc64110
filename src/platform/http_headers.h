// The text forms of HTTP headers that cross between the engine and the HTTP
// client: the request header text a game builds ("Name: value\r\n" lines) and
// the response header lines a server sends. Both come from untrusted hands,
// so a line that could smuggle a second header or a control byte into the
// other side is dropped here, not passed on.
#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

using HttpHeaderList = std::vector<std::pair<std::string, std::string>>;

// Splits a request header text at every "\r\n"; a piece that splits at ": "
// into exactly two parts becomes a header, other pieces are skipped. A name
// that is not an HTTP token, or a name or value holding CR, LF or another
// control byte (tab excepted in values), is skipped too. Null gives none.
HttpHeaderList HttpSplitRequestHeaders(const char* text);

// True for an HTTP token (a method or a header name): one or more of the
// visible characters other than separators.
bool HttpIsToken(const char* text, size_t length);

// One raw response header line as the server sent it (with or without its
// CR LF). A "Name: value" line with a token name and a value free of CR, LF
// and NUL is appended to *headerText as "Name: value\r\n" (surrounding blanks
// of the value trimmed); any other line (the status line, a folded
// continuation, the blank end line, a damaged line) adds nothing. Returns
// true when the line was a status line ("HTTP/..."): the headers of a new
// response begin, and the caller forgets those of the one before.
bool HttpTakeResponseHeaderLine(const char* line, size_t length, std::string* headerText);
