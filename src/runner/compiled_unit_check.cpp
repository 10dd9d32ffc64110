/*
 * Checks that the code indexes in the loaded game data lead to the compiled units meant for them,
 * and tells from raw game data whether it relies on compiled code at all. The check builds the
 * expected name of each object event and script and compares it with the name in the record's code
 * table. Mismatches are written to the console one by one, and the caller gets a single verdict.
 * The raw data test works on the chunks alone and needs no loaded objects.
 */
#include "runner/compiled_unit_check.h"

#include <cstdio>
#include <cstring>

#include "foundation/console.h"
#include "foundation/data_bytes.h"
#include "vm/code_object.h"
#include "vm/compiled_code_record.h"
#include "vm/script.h"
#include "world/event/event.h"
#include "world/object/object.h"

namespace {

// Indexed by event type, so the order must follow the event numbering. The spelling is part of the
// unit names and must match the compiled side.
const char* const kEventKindNames[OBJECT_EVENT_TYPE_COUNT] = {
    "Create", "Destroy", "Alarm", "Step", "Collision", "Keyboard", "Mouse", "Other",
    "Draw", "KeyPress", "KeyRelease", "Trigger", "CleanUp", "Gesture", "PreCreate"};

// The unit a code index names, or null (with the reason) when none.
const CompiledCodeEntry* UnitAt(const CompiledCodeRecord* record, int32_t index, const char** why) {
    if (record->codeTable == nullptr || index < 0 || index >= record->codeCount) {
        *why = "lies outside the code table";
        return nullptr;
    }
    const CompiledCodeEntry* entry = &record->codeTable[index];
    // An entry counts only with both a name and a function: the name is compared next, and the
    // function is what would run.
    if (entry->name == nullptr || entry->function == nullptr) {
        *why = "names a unit that is not in the program";
        return nullptr;
    }
    return entry;
}

bool CheckOne(const CompiledCodeRecord* record, int32_t index, const char* expected, const char* what) {
    const char* why = nullptr;
    const CompiledCodeEntry* entry = UnitAt(record, index, &why);
    if (entry == nullptr) {
        ErrorConsole->Output("The compiled game refuses %s: its code index %d %s (expected %s)\n", what, index, why,
                             expected);
        return false;
    }
    // An index in range can still lead to the wrong unit, for example when the data and the
    // program were built apart, so the names must agree exactly.
    if (strcmp(entry->name, expected) != 0) {
        ErrorConsole->Output("The compiled game refuses %s: its code index %d names %s, not %s\n", what, index,
                             entry->name, expected);
        return false;
    }
    return true;
}

bool CheckObjects(const CompiledCodeRecord* record) {
    bool ok = true;
    char expected[512];
    char what[512];
    for (int32_t i = 0; i < Object_Count(); ++i) {
        CObject* object = Object_Get(i);
        if (object == nullptr) continue;
        const char* name = object->m_pName != nullptr ? object->m_pName : "";
        for (int32_t type = 0; type < OBJECT_EVENT_TYPE_COUNT; ++type) {
            const CObjectEventList& list = object->m_events[type];
            for (int32_t sub = 0; sub < list.count; ++sub) {
                CEvent* event = list.events != nullptr ? list.events[sub] : nullptr;
                if (event == nullptr || event->m_pCode == nullptr) continue;
                const int32_t index = event->m_pCode->m_index;
                if (index < 0) continue;  // an event without code runs nothing
                // The number is the position in the event list: entry 2 of the alarm events of
                // object oDoor is expected as qnl_Object_oDoor_Alarm_2.
                snprintf(expected, sizeof(expected), "qnl_Object_%s_%s_%d", name, kEventKindNames[type], sub);
                snprintf(what, sizeof(what), "the %s event %d of object %s", kEventKindNames[type], sub, name);
                // The check stands before the && so that it still runs after a failure, and one
                // pass reports all mismatches.
                ok = CheckOne(record, index, expected, what) && ok;
            }
        }
    }
    return ok;
}

bool CheckScripts(const CompiledCodeRecord* record) {
    bool ok = true;
    char expected[512];
    char what[512];
    for (int32_t i = 0; i < Script_Number(); ++i) {
        CScript* script = Script_Data(i);
        // A negative index means the script has no code, so there is no unit to compare.
        if (script == nullptr || script->m_codeIndex < 0) continue;
        const char* name = script->m_pName != nullptr ? script->m_pName : "";
        snprintf(expected, sizeof(expected), "qnl_Script_%s", name);
        snprintf(what, sizeof(what), "script %s", name);
        ok = CheckOne(record, script->m_codeIndex, expected, what) && ok;
    }
    return ok;
}

}  // namespace

bool CompiledCode_CheckUnits(const CompiledCodeRecord* record) {
    // Without a record, a code table or units named by event there is nothing to compare, and that
    // counts as passed.
    if (record == nullptr || record->codeTable == nullptr || !record->unitsNamedByEvent) return true;
    // Both checks run before their results are joined; a direct && would leave out the script
    // messages when an object fails.
    const bool objects = CheckObjects(record);
    const bool scripts = CheckScripts(record);
    return objects && scripts;
}

bool GameData_NamesCompiledCode(const uint8_t* data, uint64_t size) {
    if (data == nullptr) return false;
    bool namesCode = false;
    // The chunks start after the first 8 bytes; Container_NextChunk moves the offset on from
    // there.
    uint64_t offset = 8;
    ChunkView chunk;
    while (Container_NextChunk(data, size, &offset, &chunk) == ChunkStep::Chunk) {
        const uint8_t* payload = data + chunk.payload;
        switch (chunk.id) {
            case ChunkId("CODE"):
                // Bytecode of its own: the program runs it.
                return false;
            case ChunkId("SCPT"): {
                const uint32_t count = chunk.size >= 4 ? LoadU32(payload) : 0;
                // A count larger than the chunk can hold is not read: a chunk of 20 bytes has
                // space for (20 - 4) / 4 = 4 entries.
                if (count > (chunk.size - 4) / 4) break;  // the loader reports it
                // One nonzero entry is enough, so the loop stops there.
                for (uint32_t i = 0; i < count && !namesCode; ++i) namesCode = LoadU32(payload + 4 + 4ull * i) != 0;
                break;
            }
            case ChunkId("OBJT"):
                // The object chunk is examined only while nothing has been found yet.
                namesCode = namesCode || Object_ChunkRunsCode(payload, chunk.size, data, size);
                break;
            default:
                break;
        }
    }
    // Decided only after the walk, because a CODE chunk may follow the others and overrules what
    // they showed.
    return namesCode;
}
