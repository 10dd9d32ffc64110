/*
 * Keeps the built-in functions in one growing array, where an entry's position is the id used for
 * calls, and turns names into ids by asking the script lookup, then the extension lookup, then
 * scanning the array. Additions append, while replacing a routine or giving it a short form edits
 * the entry in place, so ids hold until the table is freed. Each such change moves the serial on,
 * which tells holders of a copied entry to fetch it again.
 */
#include "value/abi/function_registry.h"

#include <algorithm>
#include <cstring>

#include "foundation/console.h"
#include "foundation/memory_manager.h"

SFunctionEntry* the_functions = nullptr;
int32_t the_numb = 0;
uint64_t g_FunctionsSerial = 1;
static int32_t s_functionCapacity = 0;

bool g_CompiledCodePresent = false;
// None until a call path sets it; readers print their own placeholder.
const char* CurrentBuiltinName = nullptr;

static FunctionNameLookup s_findScript = nullptr;
static FunctionNameLookup s_findExtension = nullptr;
static int (*s_extensionArgCount)(int) = nullptr;

// Smallest table allocated. Adding names one at a time gives capacities of 500, 1000, 2000 and so
// on.
constexpr int32_t kFunctionGrowth = 500;

void Function_SetScriptLookup(FunctionNameLookup findScript) { s_findScript = findScript; }

void Function_SetExtensionLookups(FunctionNameLookup findExtension, int (*extensionArgCount)(int)) {
    s_findExtension = findExtension;
    s_extensionArgCount = extensionArgCount;
}

namespace {

// Room for `more` entries after the present ones. The table doubles, so that
// registering every group (a few thousand names, at every header scan) moves
// it only a few times.
void ReserveFunctions(int64_t more) {
    // Worked out in 64 bits, so neither this sum nor the doubling below overflows. With 500
    // entries in a table of 500, one more gives 1000; 700 more need 1200, which exceeds the
    // doubled size and is taken as it is.
    const int64_t needed = int64_t(the_numb) + more;
    if (needed <= s_functionCapacity) return;
    int64_t capacity = std::max<int64_t>(int64_t(s_functionCapacity) * 2, int64_t(kFunctionGrowth));
    if (capacity < needed) capacity = needed;
    the_functions = static_cast<SFunctionEntry*>(
        MM_REALLOC(the_functions, static_cast<uint64_t>(capacity) * sizeof(SFunctionEntry)));
    s_functionCapacity = static_cast<int32_t>(capacity);
}

}  // namespace

void Function_Add(const char* name, BuiltinRoutine routine, int argc, uint8_t flag) {
    ReserveFunctions(1);
    // Taken after the reservation, which may move the table.
    SFunctionEntry& e = the_functions[the_numb];
    // A longer name would overrun the field; keep its first 63 characters.
    size_t len = name != nullptr ? strnlen(name, sizeof(e.name) - 1) : 0;
    if (len > 0) memcpy(e.name, name, len);
    // A null name is stored as an empty one, which Function_Find refuses to look up.
    e.name[len] = '\0';
    e.routine = routine;
    e.argc = argc;
    e.flag = flag;
    e.direct = nullptr;
    ++the_numb;
    ++g_FunctionsSerial;
}

void Function_AddTable(const BuiltinEntry* rows, size_t count) {
    // Reserving for the whole group first means the additions in the loop find their room ready
    // and do not move the table.
    ReserveFunctions(static_cast<int64_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const BuiltinEntry& e = rows[i];
        // A row without a routine still takes its place in the table, so its name resolves and a
        // call prints a line instead of jumping through null.
        Function_Add(e.name, e.routine != nullptr ? e.routine : F_NotAvailable, e.argc, e.flag);
    }
}

void F_NotAvailable(RValue&, CInstance*, CInstance*, int, RValue*) {
    DebugConsole->Output("%s is not available\n", CurrentBuiltinName != nullptr ? CurrentBuiltinName : "<unknown>");
}

// Changes the first entry of that name, the same one the scan in Function_Find reaches. An unknown
// name changes nothing, the serial included.
void Function_Replace(const char* name, BuiltinRoutine routine) {
    if (name == nullptr) return;
    for (int32_t i = 0; i < the_numb; ++i) {
        if (strcmp(the_functions[i].name, name) == 0) {
            the_functions[i].routine = routine;
            the_functions[i].direct = nullptr;
            ++g_FunctionsSerial;
            return;
        }
    }
}

// Has to come after any Function_Replace of the same name, which clears the short form.
void Function_SetDirect(const char* name, BuiltinDirect direct) {
    if (name == nullptr) return;
    for (int32_t i = 0; i < the_numb; ++i) {
        if (strcmp(the_functions[i].name, name) == 0) {
            the_functions[i].direct = direct;
            ++g_FunctionsSerial;
            return;
        }
    }
}

// Script index 7 becomes id 100007 and extension index 3 becomes 500003; a built-in's id is its
// bare table index.
bool Function_Find(const char* name, int* id) {
    *id = -1;
    if (name == nullptr || name[0] == '\0') return false;
    // Scripts shadow extension functions, which shadow built-ins.
    if (s_findScript != nullptr) {
        int index = s_findScript(name);
        if (index >= 0) {
            *id = FUNCTION_ID_SCRIPT_BASE + index;
            return true;
        }
    }
    if (s_findExtension != nullptr) {
        int index = s_findExtension(name);
        if (index >= 0) {
            *id = FUNCTION_ID_EXTENSION_BASE + index;
            return true;
        }
    }
    // Tested before the scan, so the special id wins even when the table has an entry of this
    // name.
    if (!g_CompiledCodePresent && strcmp(name, "script_execute") == 0) {
        *id = FUNCTION_ID_SCRIPT_EXECUTE;
        return true;
    }
    for (int32_t i = 0; i < the_numb; ++i) {
        if (strcmp(the_functions[i].name, name) == 0) {
            *id = i;
            return true;
        }
    }
    return false;
}

void Function_GetInfo(int id, const char** name, BuiltinRoutine* routine, int* argc, uint8_t* flag) {
    // For an id outside the table, script and extension ids included, the outputs stay as the
    // caller set them.
    if (id < 0 || id >= the_numb) return;
    const SFunctionEntry& e = the_functions[id];
    *name = e.name;
    *routine = e.routine;
    *argc = e.argc;
    *flag = e.flag;
}

int Function_GetArgCount(int id) {
    // The ranges are tested from the top down: 500002 asks about extension function 2, 100007 and
    // 499999 answer -1, and 12 reads the table. -100 stands for no such function.
    if (id >= FUNCTION_ID_EXTENSION_BASE) {
        // Without extension packages there is no such function to describe.
        if (s_extensionArgCount == nullptr) return -100;
        return s_extensionArgCount(id - FUNCTION_ID_EXTENSION_BASE);
    }
    if (id >= FUNCTION_ID_SCRIPT_BASE) return -1;
    if (id < 0 || id >= the_numb) return -100;
    return the_functions[id].argc;
}

void Function_Free() {
    MM_FREE(the_functions);
    the_functions = nullptr;
    the_numb = 0;
    s_functionCapacity = 0;
    // Entries kept by callers are void from here on; the installed lookups stay.
    ++g_FunctionsSerial;
}
