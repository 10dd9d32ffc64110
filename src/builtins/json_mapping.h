// How values, maps and lists become JSON and back. A value whose kind word
// carries the map or list mark names a nested structure by index; everything
// that touches the map pool holds "DsMutex".
#pragma once
#include <cstdint>

#include "value/abi/builtin.h"

struct RValue;
struct json_object;
class CDS_Map;

// A new json-c tree for the value (null where JSON has no form for it; the
// text shows null). A structure met again inside itself, or nesting beyond
// a safe depth, also gives null rather than recursing without end.
json_object* ValueToJson(RValue* value);
// A new JSON object of the map's pairs in its walk order.
json_object* DsMapToJson(CDS_Map* map);

// When the index names a map, frees *text and replaces it with a new block
// holding the map's JSON text (null when the text is longer than a string
// holds or there is no memory for it) and answers true; otherwise *text is
// left as it is and the answer is false.
bool DsMapToJsonText(int32_t mapIndex, char** text);
// Parses the text. With mapIndex -1 a new map is made from the top-level
// object and its index returned; with a map's index the pairs are added to
// it and -1 returned. -1 when the text is not a JSON object.
int32_t JsonTextToDsMap(const char* text, int32_t mapIndex);

// New structures from parsed JSON, in the first free slot of their pool.
int32_t JsonToNewDsMap(json_object* object);
int32_t JsonArrayToNewDsList(json_object* array);
// A plain JSON value as a value: booleans and numbers as reals, strings as
// strings, null as undefined. `value` holds nothing on entry.
void JsonObjectToValue(json_object* object, RValue* value);

// The script runtime's writer of script objects, installed when it starts;
// while unset, script objects write as null.
using ScriptObjectJsonWriter = json_object* (*)(RValue* value);
void JsonMapping_SetScriptObjectWriter(ScriptObjectJsonWriter writer);

// The built-ins json_encode (map index) and json_decode (text or number).
void F_JsonEncode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JsonDecode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
