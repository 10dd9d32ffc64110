// Opening an address (or a file URL) in the user's own programs, through the
// desktop's "xdg-open", started directly with the address as its single
// argument: no shell ever reads the text, and an address cannot begin with
// "-", so it is never taken for an option.
#pragma once
#include <string>

// True for an absolute URL: a scheme (a letter, then letters, digits, "+",
// "-" or "."), ":", and at least one more character, none of them blanks or
// control bytes.
bool OS_IsValidUrl(const char* text);
// Starts "xdg-open" (found on PATH) with the URL and returns without waiting
// for it; a text that is not a valid URL opens nothing. False when nothing
// was started.
bool OS_OpenURL(const char* url);
// The file URL of an absolute path: "file://" and the path, with the bytes
// that a URL cannot hold percent-encoded.
std::string OS_FileUrl(const char* path);
