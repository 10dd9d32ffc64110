/*
 * Turns engine values, maps, lists and arrays into json-c trees, and builds maps and lists from
 * such trees. Encoding starts a fresh EncodePath in ValueToJson or DsMapToJson and descends
 * through ToJson. Decoding goes the other way: AddMembers and JsonArrayToNewDsList reach each
 * other through JsonToMemberValue until only plain values are left. Both directions share the mark
 * bits of a kind word, which MarkedIndex sets on a nested index and ToJson follows. A tree
 * returned from here belongs to the caller.
 */
#include "builtins/json_mapping.h"

#include <json-c/json.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "builtins/json_text.h"
#include "foundation/memory_manager.h"
#include "value/ds/ds_list.h"
#include "value/ds/ds_map.h"
#include "value/ds/ds_pool.h"
#include "value/rvalue_convert.h"

namespace {

ScriptObjectJsonWriter g_ScriptObjectWriter = nullptr;

// Beyond this many nested structures a value writes as null: the readers
// take back as many.
constexpr size_t kMaxEncodeDepth = kJsonMaxDepth;

// The structures being converted, outermost first: one met again is a cycle.
struct EncodePath {
    std::vector<const void*> open;

    // False adds nothing to the path, so the caller must then skip Leave. Only structures still
    // open count: a list that stands twice side by side in a map is written twice, while one
    // inside itself gives null there.
    bool Enter(const void* structure)
    {
        if (open.size() >= kMaxEncodeDepth) return false;
        for (const void* p : open)
            if (p == structure) return false;
        open.push_back(structure);
        return true;
    }
    void Leave() { open.pop_back(); }
};

json_object* ToJson(RValue* value, EncodePath& path);

json_object* MapToJson(CDS_Map* map, EncodePath& path)
{
    json_object* object = json_object_new_object();
    CHash<MapEntry>* table = map->m_pTable;
    for (CHashNode* node = table->First(); node != nullptr; node = table->Next(node)) {
        MapEntry* entry = CHash<MapEntry>::ValueOf(node);
        std::string key;
        if ((entry->key.kind & KIND_MASK) == KIND_STRING) {
            const char* text = RValue_StringText(entry->key);
            key = text != nullptr ? text : "";
        } else if (entry->key.kind == KIND_REAL) {
            // The real 3.0 becomes the name "3", which a string key "3" has too; the check below
            // settles such clashes.
            key = std::to_string(static_cast<long long>(RealToInt64(entry->key.val)));
        } else {
            continue;  // no JSON form for other keys
        }
        // A repeated key replaces the earlier member and moves to the end.
        if (json_object_object_get_ex(object, key.c_str(), nullptr)) json_object_object_del(object, key.c_str());
        // The object takes over the new subtree, so one json_object_put on the root releases
        // everything. A null from ToJson is kept as a JSON null, not dropped.
        json_object_object_add(object, key.c_str(), ToJson(&entry->value, path));
    }
    return object;
}

json_object* ListToJson(CDS_List* list, EncodePath& path)
{
    json_object* array = json_object_new_array();
    for (int32_t i = 0; i < list->m_count; ++i) json_object_array_add(array, ToJson(&list->m_pItems[i], path));
    return array;
}

// Joins the rows end to end into one flat array: rows of 2 and 3 elements give 5 elements, with no
// trace of where a row ended. A row without storage adds nothing.
json_object* ArrayToJson(RValueArray* a, EncodePath& path)
{
    json_object* array = json_object_new_array();
    for (int32_t r = 0; r < a->rowCount; ++r) {
        const RValueArrayRow& row = a->rows[r];
        for (int32_t i = 0; row.values != nullptr && i < row.length; ++i)
            json_object_array_add(array, ToJson(&row.values[i], path));
    }
    return array;
}

json_object* ToJson(RValue* value, EncodePath& path)
{
    const uint32_t kind = value->kind;
    // The marks are tested before the switch because a marked kind is KIND_REAL with the mark
    // added: it equals no case below, and its number is a pool index rather than plain data.
    if (kind & KIND_MARK_DS_MAP) {
        CDS_Map* map = DsMapGet(RValue_ToInt32(value));
        if (map == nullptr || !path.Enter(map)) return nullptr;
        json_object* o = MapToJson(map, path);
        path.Leave();
        return o;
    }
    if (kind & KIND_MARK_DS_LIST) {
        CDS_List* list = DsListGet(RValue_ToInt32(value));
        if (list == nullptr || !path.Enter(list)) return nullptr;
        json_object* o = ListToJson(list, path);
        path.Leave();
        return o;
    }
    switch (kind) {
    case KIND_REAL: return json_object_new_double(value->val);
    case KIND_STRING: {
        const char* text = RValue_StringText(*value);
        return json_object_new_string(text != nullptr ? text : "");
    }
    case KIND_ARRAY: {
        if (value->pArray == nullptr) return json_object_new_array();
        if (!path.Enter(value->pArray)) return nullptr;
        json_object* o = ArrayToJson(value->pArray, path);
        path.Leave();
        return o;
    }
    case KIND_PTR: {
        char buf[32];
        snprintf(buf, sizeof buf, "%p", value->ptr);
        return json_object_new_string(buf);
    }
    case KIND_UNDEFINED: return JsonNewUndefined();
    case KIND_OBJECT: return g_ScriptObjectWriter != nullptr ? g_ScriptObjectWriter(value) : nullptr;
    case KIND_INT32: return json_object_new_int(value->v32);
    case KIND_INT64: return json_object_new_int64(value->v64);
    case KIND_BOOL: return json_object_new_boolean(value->val != 0.0);
    default: return nullptr;
    }
}

// Makes the reference a parent holds to a nested structure: the pool index as a real, marked so
// that ToJson can follow it.
RValue MarkedIndex(int32_t index, uint32_t mark)
{
    RValue v;
    v.val = index;
    v.flags = 0;
    v.kind = KIND_REAL | mark;
    return v;
}

// The value a member or element becomes; false for a member that is left out.
void JsonToMemberValue(json_object* o, RValue* value)
{
    switch (json_object_get_type(o)) {
    case json_type_object: *value = MarkedIndex(JsonToNewDsMap(o), KIND_MARK_DS_MAP); break;
    case json_type_array: *value = MarkedIndex(JsonArrayToNewDsList(o), KIND_MARK_DS_LIST); break;
    default: JsonObjectToValue(o, value); break;
    }
}

void ReleaseTemp(RValue* v)
{
    if (RValue_NeedsFree(*v)) RValue_Free(v);
    RValue_SetUndefined(v);
}

// Adds the object's members to the map in text order; null members are left
// out, a repeated key keeps the later value.
void AddMembers(CDS_Map* map, json_object* object)
{
    json_object_object_foreach(object, key, member)
    {
        // json-c holds a JSON null as a null pointer, hence the pointer test before the type is
        // asked.
        if (member == nullptr || json_object_get_type(member) == json_type_null) continue;
        RValue k;
        RValue_SetUndefined(&k);
        RValue_MakeString(&k, key);
        RValue v;
        RValue_SetUndefined(&v);
        JsonToMemberValue(member, &v);
        map->Set(&k, &v);
        ReleaseTemp(&k);
        ReleaseTemp(&v);
    }
}

}  // namespace

void JsonMapping_SetScriptObjectWriter(ScriptObjectJsonWriter writer) { g_ScriptObjectWriter = writer; }

json_object* ValueToJson(RValue* value)
{
    DsMutexLockScoped lock;
    EncodePath path;
    return ToJson(value, path);
}

json_object* DsMapToJson(CDS_Map* map)
{
    DsMutexLockScoped lock;
    EncodePath path;
    // The root is the first open level, so a map that holds its own index gives null at that
    // place. The path ends with this call, so no Leave follows.
    path.Enter(map);
    return MapToJson(map, path);
}

bool DsMapToJsonText(int32_t mapIndex, char** text)
{
    // Held from the lookup until the text is stored, so the map cannot change in between.
    // DsMapToJson locks again on the same thread, so the lock has to be re-entrant.
    DsMutexLockScoped lock;
    CDS_Map* map = DsMapGet(mapIndex);
    if (map == nullptr) return false;
    json_object* object = DsMapToJson(map);
    char* written = JsonWriteText(object);
    json_object_put(object);
    // On entry *text must be null or a memory manager block. The old block goes only once the new
    // text has been built, and a null from the writer replaces it as well.
    MM_FREE(*text);
    *text = written;
    return true;
}

int32_t JsonTextToDsMap(const char* text, int32_t mapIndex)
{
    if (text == nullptr) return -1;
    json_object* tree = nullptr;
    if (!JsonParseText(text, strlen(text), &tree)) return -1;
    int32_t result = -1;
    // The text null parses to a null tree, whose type is not object, so it too ends as -1.
    if (json_object_get_type(tree) == json_type_object) {
        DsMutexLockScoped lock;
        if (mapIndex == -1) {
            result = JsonToNewDsMap(tree);
        } else if (CDS_Map* map = DsMapGet(mapIndex)) {
            AddMembers(map, tree);
        }
    }
    json_object_put(tree);
    return result;
}

int32_t JsonToNewDsMap(json_object* object)
{
    DsMutexLockScoped lock;
    const int32_t index = DsMapAllocSlot();
    CDS_Map* map = new CDS_Map();
    // Stored before the members so that nested maps take other slots.
    DsMapStoreSlot(index, map);
    AddMembers(map, object);
    return index;
}

int32_t JsonArrayToNewDsList(json_object* array)
{
    const int32_t index = DsListAllocSlot();
    CDS_List* list = new CDS_List();
    // Stored before the elements are read, so that a nested list takes another slot.
    DsListStoreSlot(index, list);
    const size_t n = json_object_array_length(array);
    for (size_t i = 0; i < n; ++i) {
        json_object* element = json_object_array_get_idx(array, i);
        RValue v;
        RValue_SetUndefined(&v);
        if (element == nullptr || json_object_get_type(element) == json_type_null) {
            // A list keeps its positions: [5, null, 7] becomes 5, 0, 7, so 7 stays at index 2.
            v.val = 0.0;
            v.kind = KIND_REAL;
        } else {
            JsonToMemberValue(element, &v);
        }
        list->Add(&v);
        ReleaseTemp(&v);
    }
    return index;
}

void JsonObjectToValue(json_object* object, RValue* value)
{
    value->flags = 0;
    switch (object != nullptr ? json_object_get_type(object) : json_type_null) {
    case json_type_boolean:
        value->val = json_object_get_boolean(object) ? 1.0 : 0.0;
        value->kind = KIND_REAL;
        break;
    // Integers keep their whole value rather than a 32-bit cut.
    case json_type_int:
    case json_type_double:
        // 3000000000 becomes the real 3000000000.0, where json_object_get_int would stop at
        // 2147483647.
        value->val = json_object_get_double(object);
        value->kind = KIND_REAL;
        break;
    case json_type_string:
        value->kind = KIND_UNDEFINED;
        RValue_MakeString(value, json_object_get_string(object));
        break;
    // Objects and arrays would end here as undefined too; JsonToMemberValue handles them before
    // calling.
    default:
        RValue_SetUndefined(value);
        break;
    }
}
