// JSON text: a strict syntax check in front of the json-c reader (which on
// its own accepts much that is not JSON), and the engine's own writer of a
// json-c tree, whose form stored files and game code rely on.
#pragma once
#include <cstddef>

struct json_object;

// Nesting as deep as the writers go (json_encode writes null below this many
// nested structures) is read back; deeper is refused.
constexpr int kJsonMaxDepth = 1000;

// True when the whole text (length bytes) is one JSON value with optional
// white space around it. With allowControlChars, bytes below 32 may stand
// unescaped inside strings (older texts wrapped by json_decode carry them).
bool JsonTextIsValid(const char* text, size_t length, bool allowControlChars = false);

// Parses a valid text into *tree (null for the text null); false, with *tree
// null, when the text is not JSON. The caller releases the tree with
// json_object_put.
bool JsonParseText(const char* text, size_t length, json_object** tree, bool allowControlChars = false);

// The text form of a tree (null writes "null"): objects "{ \"k\": v, ... }"
// with "{ }" when empty, arrays "[ a, b ]" with "[ ]" when empty, reals with
// "%lf" (non-finite ones, which JSON cannot hold, as null), integers in
// decimal, strings and keys with ", \, /, \b, \t, \n, \r escaped by a
// backslash and other bytes below 32 as \u00xx. A new block from the memory
// manager that the caller frees; null when the text is longer than a string
// holds or there is no memory for it.
char* JsonWriteText(json_object* object);

// Marks a json-c value as the engine's undefined, which writes as null.
json_object* JsonNewUndefined();
bool JsonIsUndefined(json_object* object);
