// The engine's JSON text forms of strings and reals, shared by the writer of
// json-c trees and the script runtime's JSON.stringify, so that both write
// the same text.
#pragma once
#include <cstddef>
#include <string>

// A string or key in double quotes with ", \, /, \b, \t, \n, \r escaped by a
// backslash and other bytes below 32 as \u00xx.
void JsonAppendEscaped(std::string& out, const char* text, size_t length);
// A real with "%lf"; one JSON cannot hold (infinite or NaN) as null.
void JsonAppendReal(std::string& out, double value);
