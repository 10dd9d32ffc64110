// The script runtime's JSON object (parse and stringify) over json-c, and the
// writer of script objects that the engine's value-to-JSON conversion calls.
#pragma once

#include "value/rvalue.h"

struct json_object;

// What the JSON built-ins provide: a value as a new json-c tree (null where
// JSON has no form), a tree's text (a memory-manager block), and a plain JSON
// value (null, boolean, number, string) as a value.
struct JSJsonLinks {
    json_object* (*valueToJson)(RValue* value);
    char* (*writeText)(json_object* tree);
    void (*scalarToValue)(json_object* json, RValue* value);
};
extern JSJsonLinks g_JSJsonLinks;

// The JSON form of a script object: an Array's elements as a JSON array, any
// other object's own enumerable properties as a JSON object. A cycle throws a
// TypeError and writes null.
json_object* ScriptObjectToJson(RValue* value);
// The script value of a JSON value; result holds nothing on entry.
void JsonToValue(json_object* json, RValue* result);
