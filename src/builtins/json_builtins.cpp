// json_encode and json_decode.
#include <json-c/json.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "builtins/json_mapping.h"
#include "builtins/json_text.h"
#include "foundation/memory_manager.h"
#include "value/ds/ds_common.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// { "default" : X } with X inserted as given, or inside double quotes.
std::string DefaultWrapper(const std::string& x, bool quoted)
{
    return quoted ? "{ \"default\" : \"" + x + "\" }" : "{ \"default\" : " + x + " }";
}

// Parses, allowing raw control characters in strings, since wrapped plain
// texts may hold line breaks and tabs.
json_object* Parse(const std::string& text)
{
    json_object* tree = nullptr;
    if (!JsonParseText(text.data(), text.size(), &tree, true)) return nullptr;
    if (tree != nullptr && json_object_get_type(tree) != json_type_object) {
        json_object_put(tree);
        return nullptr;
    }
    return tree;
}

// A new map of the text (or of a number's, as a string); -1 when it cannot
// be read.
int32_t DecodeToNewMap(RValue* args)
{
    std::string text;
    const char* given = (args[0].kind & KIND_MASK) == KIND_STRING ? RValue_StringText(args[0]) : nullptr;
    if (given != nullptr) {
        text = given;
    } else {
        char number[512];
        snprintf(number, sizeof number, "%.2f", ZRGetReal(args, 0));
        text = DefaultWrapper(number, true);
    }

    size_t first = 0;
    while (first < text.size() && IsJsonSpace(text[first])) ++first;
    size_t last = text.size();
    while (last > first && IsJsonSpace(text[last - 1])) --last;
    const char a = first < last ? text[first] : 0;
    const char b = first < last ? text[last - 1] : 0;
    if (!(a == '{' && b == '}')) text = DefaultWrapper(text, !(a == '[' && b == ']'));

    json_object* tree = Parse(text);
    if (tree == nullptr) tree = Parse(DefaultWrapper(text, true));
    if (tree == nullptr) return -1;
    const std::unique_ptr<json_object, int (*)(json_object*)> held(tree, json_object_put);
    return JsonToNewDsMap(tree);
}

}  // namespace

void F_JsonEncode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = ZRGetInt32(args, 0);
    RValue_SetString(&result, nullptr);
    char* text = nullptr;
    if (!DsMapToJsonText(index, &text)) return;
    // A text too long for a string, or without memory, is the empty string.
    RValue_SetString(&result, text != nullptr ? text : "");
    MM_FREE(text);
}

// A text the copies made while reading it have no memory for is one that
// cannot be read: -1, as for malformed ones.
void F_JsonDecode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t index = -1;
    try {
        index = DecodeToNewMap(args);
    } catch (const std::bad_alloc&) {
        index = -1;
    }
    DsSetReal(&result, index);
}
