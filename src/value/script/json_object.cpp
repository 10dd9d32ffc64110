#include "value/script/json_object.h"

#include <json-c/json.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory_manager.h"
#include "value/abi/variable_names.h"
#include "value/garbage_collector.h"
#include "value/json_text_form.h"
#include "value/script/array_object.h"
#include "value/script/builtin_objects.h"
#include "value/script/conversions.h"
#include "value/script/exceptions.h"
#include "value/script/for_in_iterator.h"
#include "value/script/json_reader.h"
#include "value/script/properties.h"
#include "value/script/runtime_state.h"
#include "value/script_object.h"
#include "value/variable_map.h"

JSJsonLinks g_JSJsonLinks = {};

namespace {

// The objects being written, outermost first: one met again is a cycle.
std::vector<const ZRObjectBase*> s_writing;
bool s_cycle = false;
// Objects nested deeper than this write as null, as the engine's converter
// writes its structures, instead of recursing without bound.
constexpr size_t kMaxNesting = 1000;

// Starts writing obj; false for a cycle (TypeError thrown, s_cycle set) or
// nesting beyond kMaxNesting.
bool EnterObject(const ZRObjectBase* obj)
{
    for (const ZRObjectBase* o : s_writing) {
        if (o == obj) {
            s_cycle = true;
            JS_ThrowTypeError("JSON.stringify - cyclic structure");
            return false;
        }
    }
    if (s_writing.size() >= kMaxNesting) return false;
    s_writing.push_back(obj);
    return true;
}

// The name under which a variable-map entry is written: present, enumerable
// and not internal; null for an entry that is left out.
const char* JsonMemberName(const CHashMapEntry& e)
{
    if (e.m_hash == 0 || e.m_pValue == nullptr || !JSV_IsPresent(*e.m_pValue)) return nullptr;
    if ((e.m_pValue->flags & JS_ENUMERABLE) == 0) return nullptr;
    const char* name = Code_Variable_InstanceName(e.m_key);
    if (name == nullptr || name[0] == '\0' || (name[0] == '[' && name[1] == '[' && name[2] != '\0')) return nullptr;
    return name;
}

json_object* ValueJson(RValue* value)
{
    return g_JSJsonLinks.valueToJson != nullptr ? g_JSJsonLinks.valueToJson(value) : nullptr;
}

void Parse(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue text = JSV_Undefined();
    const int status = JS_ToString(&text, JSV_Arg(argc, args, 0));
    if (status == JS_THROWN) return;
    if (status != JS_OK) {
        JS_ThrowTypeError("Could not convert JSON.parse argument to string before parsing");
        return;
    }
    const char* t = JSV_Text(text);
    const int length = JSV_TextLength(text);
    RValue fast = JSV_Undefined();
    if (JS_ReadStandardJson(t, static_cast<size_t>(length), &fast)) {
        JSV_Release(&text);
        JSV_Release(&result);
        result = fast;
        return;
    }
    JSV_Release(&fast);
    json_tokener* tokener = json_tokener_new();
    json_object* parsed = json_tokener_parse_ex(tokener, t, length);
    json_tokener_error error = json_tokener_get_error(tokener);
    const int stopped = static_cast<int>(tokener->char_offset);
    if (error == json_tokener_continue && stopped >= length) {
        // The whole text is read but the tokener waits for more: a scalar at
        // the root ("1", "null") is complete only once a character follows.
        // The terminating zero says the text ends here.
        parsed = json_tokener_parse_ex(tokener, "", 1);
        error = json_tokener_get_error(tokener);
    }
    json_tokener_free(tokener);
    JSV_Release(&text);
    if (error == json_tokener_success && stopped < length) {
        json_object_put(parsed);
        char message[128];
        std::snprintf(message, sizeof message, "JSON.parse - unexpected non-whitespace character at pos %d of input",
                      stopped);
        JS_ThrowSyntaxError(message);
        return;
    }
    if (error != json_tokener_success) {
        json_object_put(parsed);
        JS_ThrowSyntaxError("JSON.parse - error parsing input data");
        return;
    }
    RValue made = JSV_Undefined();
    JsonToValue(parsed, &made);
    json_object_put(parsed);
    JSV_Release(&result);
    result = made;
}

// The text of a value that has no form of its own here (engine arrays,
// data structures, pointers, ...): through the engine's converter and writer.
void WriteThroughTree(std::string& out, RValue value)
{
    json_object* tree = ValueJson(&value);
    char* text = g_JSJsonLinks.writeText != nullptr ? g_JSJsonLinks.writeText(tree) : nullptr;
    json_object_put(tree);
    out += text != nullptr ? text : "null";
    MM_FREE(text);
}

bool WriteJson(std::string& out, const RValue& value);

void WriteMember(std::string& out, bool* first, const char* name, const RValue& value)
{
    out += *first ? " " : ", ";
    *first = false;
    JsonAppendEscaped(out, name, std::strlen(name));
    out += ": ";
    WriteJson(out, value);
}

// A script object as ScriptObjectToJson and the engine's writer would write
// it, straight into the text. False after a cycle (a TypeError is pending).
bool WriteObject(std::string& out, ZRObjectBase* obj)
{
    if (!EnterObject(obj)) {
        if (!s_cycle) out += "null";  // nested too deep
        return !s_cycle;
    }
    if (JS_HasClass(obj, "Array")) {
        out += '[';
        ZRObjectBase* store = JS_ElementStore(obj);
        const uint32_t count = store != nullptr ? store->m_slotCount : 0;
        for (uint32_t i = 0; i < count && !s_cycle; ++i) {
            out += i == 0 ? " " : ", ";
            const RValue element = store->m_slots[i];
            if (JSV_IsPresent(element)) {
                WriteJson(out, element);
            } else {
                out += "null";  // a hole
            }
        }
        out += " ]";
    } else if (obj->m_getOwnProperty == JS_GetOwnPropertyDefault && obj->m_slots == nullptr) {
        out += '{';
        bool first = true;
        const CHashMap* map = obj->m_pVariableMap;
        for (int32_t i = 0; map != nullptr && i < map->m_capacity && !s_cycle; ++i) {
            const CHashMapEntry& e = map->m_elements[i];
            const char* name = JsonMemberName(e);
            if (name == nullptr) continue;
            WriteMember(out, &first, name, *e.m_pValue);
        }
        out += " }";
    } else {
        out += '{';
        bool first = true;
        JSIterator it;
        JS_InitIterator(&it, obj, 1);
        RValue name;
        while (!s_cycle && JS_IteratorNext(&it, &name)) {
            RValue v = JSV_Unset();
            JS_GetProperty(obj, &v, JSV_Text(name));
            WriteMember(out, &first, JSV_Text(name), v);
            JSV_Release(&v);
            JSV_Release(&name);
        }
        JS_IteratorRelease(&it);
        out += " }";
    }
    s_writing.pop_back();
    return !s_cycle;
}

bool WriteJson(std::string& out, const RValue& value)
{
    char buf[32];
    switch (value.kind) {
    case KIND_OBJECT:
        if (value.pObj == nullptr) {
            out += "null";
            return true;
        }
        return WriteObject(out, value.pObj);
    case KIND_REAL: JsonAppendReal(out, value.val); return true;
    case KIND_STRING: {
        const char* text = JSV_Text(value);
        JsonAppendEscaped(out, text, std::strlen(text));
        return true;
    }
    case KIND_UNDEFINED: out += "null"; return true;
    case KIND_BOOL: out += value.val != 0.0 ? "true" : "false"; return true;
    case KIND_INT32:
        std::snprintf(buf, sizeof buf, "%d", value.v32);
        out += buf;
        return true;
    case KIND_INT64:
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value.v64));
        out += buf;
        return true;
    default: WriteThroughTree(out, value); return !s_cycle;
    }
}

// JSON.stringify writes the text directly from the values, as the engine's
// converter and writer would write them, without building a json-c tree.
void Stringify(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue value = JSV_Arg(argc, args, 0);
    s_cycle = false;
    s_writing.clear();
    std::string text;
    if (!WriteJson(text, value) || s_cycle || g_JSUnwinding) return;
    if (text.size() > static_cast<size_t>(INT32_MAX)) {
        JS_ThrowRangeError("NoMessage");
        return;
    }
    JSV_Release(&result);
    result = JSV_StringN(text.data(), static_cast<int32_t>(text.size()));
}

}  // namespace

json_object* ScriptObjectToJson(RValue* value)
{
    // A conversion that starts here, with nothing being written, is on its
    // own: a cycle an earlier one or JSON.stringify met says nothing of it.
    if (s_writing.empty()) s_cycle = false;
    if (!JSV_IsObject(*value) || s_cycle) return nullptr;
    ZRObjectBase* obj = value->pObj;
    if (!EnterObject(obj)) return nullptr;
    json_object* json;
    if (JS_HasClass(obj, "Array")) {
        json = json_object_new_array();
        ZRObjectBase* store = JS_ElementStore(obj);
        const uint32_t count = store != nullptr ? store->m_slotCount : 0;
        for (uint32_t i = 0; i < count && !s_cycle; ++i) {
            // Holes and values without a JSON form write as null.
            RValue element = store->m_slots[i];
            json_object_array_add(json, JSV_IsPresent(element) ? ValueJson(&element) : nullptr);
        }
    } else if (obj->m_getOwnProperty == JS_GetOwnPropertyDefault && obj->m_slots == nullptr) {
        // The default hook answers from the variable map: its enumerable
        // entries are written straight from their cells, in storage order.
        json = json_object_new_object();
        const CHashMap* map = obj->m_pVariableMap;
        for (int32_t i = 0; map != nullptr && i < map->m_capacity && !s_cycle; ++i) {
            const CHashMapEntry& e = map->m_elements[i];
            const char* name = JsonMemberName(e);
            if (name == nullptr) continue;
            RValue v = *e.m_pValue;
            json_object_object_add(json, name, ValueJson(&v));
        }
    } else {
        json = json_object_new_object();
        JSIterator it;
        JS_InitIterator(&it, obj, 1);
        RValue name;
        while (!s_cycle && JS_IteratorNext(&it, &name)) {
            RValue v = JSV_Unset();
            JS_GetProperty(obj, &v, JSV_Text(name));
            json_object_object_add(json, JSV_Text(name), ValueJson(&v));
            JSV_Release(&v);
            JSV_Release(&name);
        }
        JS_IteratorRelease(&it);
    }
    s_writing.pop_back();
    return json;
}

void JsonToValue(json_object* json, RValue* result)
{
    if (json != nullptr && json_object_get_type(json) == json_type_object) {
        ZRObjectBase* obj = JS_NewPlainObject();
        GCRoots_Push(obj);
        json_object_object_foreach(json, key, member)
        {
            RValue v = JSV_Undefined();
            JsonToValue(member, &v);
            AddValueProperty(obj, key, &v, JS_ATTR_ALL);
            JSV_Release(&v);
        }
        GCRoots_Pop();
        *result = JSV_Object(obj);
        return;
    }
    if (json != nullptr && json_object_get_type(json) == json_type_array) {
        const auto n = static_cast<uint32_t>(json_object_array_length(json));
        ZRObjectBase* array = JS_NewArray(n);
        GCRoots_Push(array);
        ZRObjectBase* store = JS_ElementStore(array);
        if (n <= store->m_slotCapacity) {
            for (uint32_t i = 0; i < n; ++i) {
                JsonToValue(json_object_array_get_idx(json, i), &store->m_slots[i]);
                // Enumerable like an array literal's elements, so that for-in
                // and the JSON writer see the indexes of a parsed array.
                store->m_slots[i].flags = JS_ATTR_ALL;
                store->m_slotCount = i + 1;
            }
        }
        GCRoots_Pop();
        *result = JSV_Object(array);
        return;
    }
    *result = JSV_Undefined();
    if (json != nullptr && g_JSJsonLinks.scalarToValue != nullptr) g_JSJsonLinks.scalarToValue(json, result);
}

void JS_InstallJSON()
{
    ZRObjectBase* json = JS_NewObject(g_JS.objectPrototype, "JSON");
    GCRoots_Push(json);
    JS_AddMethod(json, "parse", Parse, 0, JS_ATTR_METHOD);
    JS_AddMethod(json, "stringify", Stringify, 0, JS_ATTR_METHOD);
    AddObjectProperty(g_pGlobalObject, "JSON", json, 0);
    GCRoots_Pop();
}
