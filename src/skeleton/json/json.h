// The skeletal runtime's own small JSON parser: a whole text becomes a tree
// of nodes that the skeleton reader walks with look-ups that ignore letter
// case. Numbers are single-precision floats. Parsing is locale-independent,
// bounded in nesting and never reads past the given length.
#pragma once
#include <cstddef>
#include <cstdint>

enum JsonType : int32_t {
    JSON_FALSE = 0,
    JSON_TRUE = 1,
    JSON_NULL = 2,
    JSON_NUMBER = 3,
    JSON_STRING = 4,
    JSON_ARRAY = 5,
    JSON_OBJECT = 6,
};

struct Json {
    Json* next;   // next element of the same array or object
    Json* child;  // first element or member
    JsonType type;
    int32_t size;        // elements or members
    char* valueString;   // strings only
    int32_t valueInt;    // numbers: the value toward zero (clamped); true: 1
    float valueFloat;
    char* name;  // the key of an object member
};

// Arrays and objects nested deeper than this fail the parse.
constexpr int JSON_MAX_DEPTH = 128;

// One value from the start of the text (white space skipped); text after it
// is ignored. The end of the length counts as the end of the text. Null, with
// the error position set, when the value does not parse.
Json* Json_Create(const char* text, size_t length);
void Json_Dispose(Json* node);
// Where the last parse failed (null after a success).
const char* Json_GetError();
// Its length: the rest of the text from the error position.
size_t Json_GetErrorLength();

// The first member whose name equals the key ignoring ASCII letter case
// (with a null key: the first member without a name).
Json* Json_GetItem(Json* object, const char* key);
// The member's string; a member that is not a string gives null.
const char* Json_GetString(Json* object, const char* key, const char* defaultValue);
float Json_GetFloat(Json* object, const char* key, float defaultValue);
int32_t Json_GetInt(Json* object, const char* key, int32_t defaultValue);
