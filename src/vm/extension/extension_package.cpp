/*
 * Loads the extension packages of a game file and makes their native functions callable by id.
 * Extension_Load builds a tree of packages, files and functions; Extension_Prepare then drops the
 * engine's own package, defines each remaining function through ExternalDefine and records the
 * outcome in s_ids. Script calls arrive with an id and go through that table to ExternalCall.
 * Load, Prepare, CallInit, calls, CallFinal and Free is the working order, since init functions
 * and calls find no native binding before Prepare. The package list and id table are shared by the
 * whole module, and Extension_Free empties both.
 */
#include "vm/extension/extension_package.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "foundation/console.h"
#include "foundation/data_bytes.h"
#include "foundation/memory_manager.h"
#include "foundation/random.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "value/rvalue.h"
#include "vm/constants.h"
#include "vm/extension/external_call.h"
#include "vm/interpreter/vm_call.h"
#include "vm/script.h"
#include "world/instance/instance.h"

namespace {

void Replace(char** field, const char* text) {
    // The copy is made before the old text is freed, so passing a field its own current text
    // works.
    char* copy = StrDupTagged(text);
    MM_FREE(*field);
    *field = copy;
}

// What preparation made of an id.
struct Binding {
    int32_t nativeIndex = -1;  // -1: none, or a failed definition
    // This field alone decides whether an id may be called; nativeIndex is handed to ExternalCall
    // as it stands.
    int32_t callKind = -1;     // 0: a bound native function
};

// The id tables. Ids stay dense in real data; a sparse set (a hostile file's
// huge ids) goes into a map, so no id sizes a table.
class IdTable {
public:
    // The highest id must not be negative. With 10 functions the dense table is used up to id 416
    // (16 * 10 + 256); a highest id of 5000 switches to the map. Bindings from before are dropped
    // either way.
    void Reset(int32_t highest, size_t functions) {
        m_highest = highest;
        m_map.clear();
        m_dense.clear();
        m_useDense = uint64_t(highest) <= 16 * uint64_t(functions) + 256;
        if (m_useDense) m_dense.assign(size_t(highest) + 1, Binding{});
    }
    void Set(int32_t id, Binding b) {
        // Ids outside the range given to Reset are ignored. When two functions share an id, the
        // later one replaces the earlier.
        if (id < 0 || id > m_highest) return;
        if (m_useDense) {
            m_dense[size_t(id)] = b;
        } else {
            m_map[id] = b;
        }
    }
    Binding Get(int32_t id) const {
        if (id < 0 || id > m_highest) return {};
        // Before the first Reset the vector is empty although the highest id is already 0, so id 0
        // needs the size check.
        if (m_useDense) return id < int32_t(m_dense.size()) ? m_dense[size_t(id)] : Binding{};
        const auto it = m_map.find(id);
        return it != m_map.end() ? it->second : Binding{};
    }
    int32_t Highest() const { return m_highest; }

private:
    int32_t m_highest = 0;
    bool m_useDense = true;
    std::vector<Binding> m_dense;
    std::unordered_map<int32_t, Binding> m_map;
};

// Owns the packages. The index is the position in the chunk, and an entry is null when its offset
// was 0, it could not be read or Prepare removed it, so each walk has to skip nulls.
std::vector<CExtensionPackage*> s_packages;
IdTable s_ids;

bool IsEnginePackage(const CExtensionPackage* p) {
    return p->m_pName != nullptr && strcmp(p->m_pName, EXTENSION_ENGINE_PACKAGE) == 0;
}

// Visits in package, file and function order, the order in which Prepare defines the functions.
template <typename Visit>
void ForEachFunction(Visit visit) {
    for (CExtensionPackage* package : s_packages) {
        if (package == nullptr) continue;
        for (CExtensionFile* file : package->m_files) {
            for (CExtensionFunction* f : file->m_functions) visit(package, file, f);
        }
    }
}

// ----------------------------------------------------------- the reader

struct ChunkReader {
    // Offsets count from the start of this whole file, not from the start of the chunk.
    const uint8_t* file;
    uint64_t fileSize;
    uint64_t textLimit;  // every text starting below it ends inside the file

    bool Word(uint64_t at, uint32_t* out) const { return ReadU32At(file, fileSize, at, out); }
    bool Int(uint64_t at, int32_t* out) const {
        uint32_t w;
        if (!Word(at, &w)) return false;
        *out = static_cast<int32_t>(w);
        return true;
    }
    // The text an offset word names: null for 0, false when it leaves the file.
    bool Text(uint64_t at, const char** out) const {
        uint32_t offset;
        if (!Word(at, &offset)) return false;
        if (offset == 0) {
            *out = nullptr;
            return true;
        }
        if (offset >= textLimit) return false;
        *out = reinterpret_cast<const char*>(file + offset);
        return true;
    }
    // A count of words that follow at `at`, each checked to fit.
    bool Count(uint64_t countAt, uint32_t* count) const {
        // The product is formed in 64 bits: a count of 0x40000000 asks for 4 GiB and fails, where
        // 32 bits would wrap to 0 and pass. Once this succeeds, the words after the count can be
        // loaded without further checks.
        return Word(countAt, count) && RangeFits(fileSize, countAt + 4, 4ull * *count);
    }
};

// The fixed part takes 24 bytes: name, id, kind, return type, external name and argument count,
// with the types following. All of it is read before f is touched, so a failure leaves the
// function at its defaults.
bool ReadFunction(const ChunkReader& r, uint64_t at, CExtensionFunction* f) {
    const char *name, *external;
    int32_t id, kind, returnType;
    uint32_t argCount;
    if (!r.Text(at, &name) || !r.Int(at + 4, &id) || !r.Int(at + 8, &kind) || !r.Int(at + 12, &returnType) ||
        !r.Text(at + 16, &external) || !r.Count(at + 20, &argCount)) {
        return false;
    }
    f->SetName(name);
    f->m_id = id;
    f->m_kind = kind;
    f->m_returnType = returnType;
    f->SetExternalName(external);
    f->m_argCount = static_cast<int32_t>(argCount);
    // Types past the sixteenth are read and dropped.
    for (uint32_t k = 0; k < argCount && k < uint32_t(EXTENSION_ARG_TYPES); ++k) {
        f->SetArgType(static_cast<int32_t>(k), static_cast<int32_t>(LoadU32(r.file + at + 24 + 4ull * k)));
    }
    return true;
}

// The final name is stored before the init name. The function offsets start 20 bytes in, after the
// count.
bool ReadFile(const ChunkReader& r, uint64_t at, CExtensionFile* file) {
    const char *name, *finalName, *initName;
    int32_t kind;
    uint32_t count;
    if (!r.Text(at, &name) || !r.Text(at + 4, &finalName) || !r.Text(at + 8, &initName) || !r.Int(at + 12, &kind) ||
        !r.Count(at + 16, &count)) {
        return false;
    }
    file->SetFileName(name);
    file->SetFinalName(finalName);
    file->SetInitName(initName);
    file->m_kind = kind;
    // The count was checked against the file size, so a damaged one cannot ask for more entries
    // than the file has words.
    file->m_functions.reserve(count);
    for (uint32_t k = 0; k < count; ++k) {
        auto* f = new CExtensionFunction();
        // Added to the file before it is read, so that on failure deleting the package also
        // deletes this function.
        file->m_functions.push_back(f);
        const uint32_t offset = LoadU32(r.file + at + 20 + 4ull * k);
        // A function offset of 0 does not occur in valid data: the function
        // keeps its defaults, with no name and no id.
        if (offset == 0) continue;
        if (!ReadFunction(r, offset, f)) {
            ReportBadChunk("EXTN", "function %u of the file at %llu does not fit the file", k,
                           static_cast<unsigned long long>(at));
            return false;
        }
    }
    return true;
}

// A package is taken whole or not at all: one function that does not fit makes ReadFile fail, and
// everything built so far is deleted.
CExtensionPackage* ReadPackage(const ChunkReader& r, uint64_t at) {
    auto* package = new CExtensionPackage();
    const char *name, *text2, *text3;
    uint32_t count;
    if (!r.Text(at, &name) || !r.Text(at + 4, &text2) || !r.Text(at + 8, &text3) || !r.Count(at + 12, &count)) {
        delete package;
        return nullptr;
    }
    package->SetName(name);
    package->SetText2(text2);
    package->SetText3(text3);
    package->m_files.reserve(count);
    for (uint32_t k = 0; k < count; ++k) {
        auto* file = new CExtensionFile();
        package->m_files.push_back(file);
        const uint32_t offset = LoadU32(r.file + at + 16 + 4ull * k);
        // A file offset of 0 leaves an empty file record in the list, so the files after it keep
        // their positions.
        if (offset != 0 && !ReadFile(r, offset, file)) {
            delete package;
            return nullptr;
        }
    }
    return package;
}

// --------------------------------------------------------- init and final

// The first function of that name in the package, in file then function order.
CExtensionFunction* FindInPackage(CExtensionPackage* package, const char* name) {
    for (CExtensionFile* file : package->m_files) {
        for (CExtensionFunction* f : file->m_functions) {
            if (f->m_pName != nullptr && strcmp(f->m_pName, name) == 0) return f;
        }
    }
    return nullptr;
}

// Init and final names both run in load order and stop at the first failure, which returns false
// and leaves later files without their call. The name is looked up as a script first and then
// among the native functions of the same package, so a script of that name takes precedence.
bool RunFileFunctions(bool init) {
    for (CExtensionPackage* package : s_packages) {
        if (package == nullptr || IsEnginePackage(package)) continue;
        for (CExtensionFile* file : package->m_files) {
            const char* name = init ? file->m_pInitName : file->m_pFinalName;
            if (name == nullptr || name[0] == '\0') continue;
            // A temporary instance stands in as both self and other, as no game instance takes
            // part in the call. Each file gets its own.
            auto* self = new CInstance(0, 0, false, 0.0f, 0.0f);
            RValue args[EXTENSION_ARG_TYPES];
            // The argument count passed is 0, but the whole block is set to undefined so that it
            // holds valid values.
            for (RValue& a : args) RValue_SetUndefined(&a);
            RValue result;
            RValue_SetUndefined(&result);
            const int32_t script = Script_Find(name);
            bool failed = false;
            if (script >= 0) {
                ScriptArguments block{0, args};
                // Cleared first so that an error left over from earlier code is not blamed on this
                // script.
                g_CodeErrorFlag = false;
                Script_Perform(script, self, self, 0, &result, &block);
                if (g_CodeErrorFlag) {
                    Error_Show(Error_GetLastText(), true);
                    failed = true;
                }
            } else if (CExtensionFunction* f = FindInPackage(package, name)) {
                const Binding b = s_ids.Get(f->m_id);
                // A function without a binding is skipped without counting as a failure; only a
                // script error or an unknown name does.
                if (f->m_id >= 0 && b.callKind == 0) ExternalCall(b.nativeIndex, 0, args, &result);
            } else {
                char message[1024];
                snprintf(message, sizeof message,
                         init ? "Could not locate initialization function %s" : "Could not locate finalization function %s",
                         name);
                Error_Show(message, true);
                failed = true;
            }
            // Result and instance are released before the failure test, so leaving early loses
            // neither.
            if (RValue_NeedsFree(result)) RValue_Free(&result);
            delete self;
            if (failed) return false;
        }
    }
    return true;
}

// The VM hook has no return value, so whether the id was bound is dropped here. For an unbound id,
// result stays as the caller left it.
void VMExtensionCallEntry(int32_t index, int32_t argc, RValue* args, RValue* result) {
    Extension_FunctionCall(index, argc, args, result);
}

}  // namespace

// --------------------------------------------------------------- records

CExtensionConstant::~CExtensionConstant() {
    MM_FREE(m_pName);
    MM_FREE(m_pValue);
}
void CExtensionConstant::SetName(const char* text) { Replace(&m_pName, text); }
void CExtensionConstant::SetValue(const char* text) { Replace(&m_pValue, text); }

CExtensionFunction::~CExtensionFunction() {
    MM_FREE(m_pName);
    MM_FREE(m_pExternalName);
}
void CExtensionFunction::SetName(const char* text) { Replace(&m_pName, text); }
void CExtensionFunction::SetExternalName(const char* text) { Replace(&m_pExternalName, text); }
void CExtensionFunction::SetArgType(int32_t index, int32_t type) {
    // An index outside the table is ignored here, and GetArgType answers such an index with the
    // real type.
    if (index >= 0 && index < EXTENSION_ARG_TYPES) m_argTypes[index] = type;
}
int32_t CExtensionFunction::GetArgType(int32_t index) const {
    return index >= 0 && index < EXTENSION_ARG_TYPES ? m_argTypes[index] : EXTENSION_TYPE_REAL;
}

CExtensionFile::~CExtensionFile() {
    // The file owns its functions and constants, as the package owns its files, so deleting a
    // package releases the whole tree.
    for (CExtensionFunction* f : m_functions) delete f;
    for (CExtensionConstant* c : m_constants) delete c;
    MM_FREE(m_pFileName);
    MM_FREE(m_pInitName);
    MM_FREE(m_pFinalName);
}
void CExtensionFile::SetFileName(const char* text) { Replace(&m_pFileName, text); }
void CExtensionFile::SetInitName(const char* text) { Replace(&m_pInitName, text); }
void CExtensionFile::SetFinalName(const char* text) { Replace(&m_pFinalName, text); }

// A new package carries a generated name until ReadPackage replaces it with the one from the file.
CExtensionPackage::CExtensionPackage() {
    char name[16];
    snprintf(name, sizeof name, "temp%u", Random_NextInt(999));
    m_pName = StrDupTagged(name);
}
CExtensionPackage::~CExtensionPackage() {
    for (CExtensionFile* f : m_files) delete f;
    MM_FREE(m_pName);
    MM_FREE(m_pText2);
    MM_FREE(m_pText3);
}
void CExtensionPackage::SetName(const char* text) { Replace(&m_pName, text); }
void CExtensionPackage::SetText2(const char* text) { Replace(&m_pText2, text); }
void CExtensionPackage::SetText3(const char* text) { Replace(&m_pText3, text); }

// ---------------------------------------------------------------- module

bool Extension_Load(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize) {
    // Loading replaces what was there, even when the new chunk turns out to be unusable. Damage is
    // reported but the answer stays true, so it does not count as a failed load.
    Extension_Free();
    // Must precede the count check, where size - 4 would wrap around for a smaller size.
    if (size < 4) {
        ReportBadChunk("EXTN", "the chunk is too short for its count");
        return true;
    }
    const uint32_t count = LoadU32(payload);
    // Dividing the size avoids the overflow that multiplying the count could cause. A chunk of 20
    // bytes has room for (20 - 4) / 4 = 4 offsets.
    if (count > (size - 4) / 4) {
        ReportBadChunk("EXTN", "the chunk lists %u packages but holds offsets for %u", count, (size - 4) / 4);
        return true;
    }
    const ChunkReader reader{file, fileSize, TextLimit(file, fileSize)};
    // All entries exist as null from the start, so a package that is left out does not shift the
    // index of those after it.
    s_packages.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = LoadU32(payload + 4 + 4ull * i);
        if (offset == 0) continue;
        s_packages[i] = ReadPackage(reader, offset);
        if (s_packages[i] == nullptr) ReportBadChunk("EXTN", "package %u does not fit the file; it is left out", i);
    }
    return true;
}

bool Extension_Prepare() {
    // The loop variable is a reference to the list entry, so clearing it after the delete also
    // clears the list.
    for (CExtensionPackage*& package : s_packages) {
        if (package == nullptr) continue;
        if (IsEnginePackage(package)) {
            delete package;
            package = nullptr;
            continue;
        }
        for (CExtensionFile* file : package->m_files) {
            for (CExtensionConstant* c : file->m_constants) {
                if (c->m_pName != nullptr) Code_Constant_Define(c->m_pName);
            }
        }
    }
    int32_t highest = 0;
    size_t functions = 0;
    // A separate pass, because the table needs the highest id and the function count before the
    // first binding is stored. Starting at 0 keeps the highest id valid when there are no
    // functions or only negative ids.
    ForEachFunction([&](CExtensionPackage*, CExtensionFile*, CExtensionFunction* f) {
        ++functions;
        if (f->m_id > highest) highest = f->m_id;
    });
    s_ids.Reset(highest, functions);
    ForEachFunction([](CExtensionPackage* package, CExtensionFile* file, CExtensionFunction* f) {
        f->m_pPackage = package;
        // Negative ids have no place in the tables: such a function is never bound.
        if (f->m_id < 0) return;
        int32_t flags[EXTENSION_ARG_TYPES];
        // ExternalDefine takes 1 for a string and 0 for anything else, so the types string, real,
        // string become 1, 0, 1. The return type is passed the same way.
        for (int32_t k = 0; k < EXTENSION_ARG_TYPES; ++k) flags[k] = f->m_argTypes[k] == EXTENSION_TYPE_STRING ? 1 : 0;
        // Only the cdecl kind gives 0; all other kinds share call type 1.
        const int32_t callType = f->m_kind == EXTENSION_KIND_CDECL ? 0 : 1;
        const int32_t native = ExternalDefine(file->m_pFileName, f->m_pExternalName, callType, f->m_argCount, flags,
                                              f->m_returnType == EXTENSION_TYPE_STRING ? 1 : 0);
        // Stored even when the definition failed, so such an id still counts as bound for
        // Extension_FunctionCall.
        s_ids.Set(f->m_id, Binding{native, 0});
    });
    return true;
}

bool Extension_CallInit() { return RunFileFunctions(true); }
bool Extension_CallFinal() { return RunFileFunctions(false); }

// True means the call was handed on, not that the native function succeeded. False means the id
// has no binding, and result is untouched.
bool Extension_FunctionCall(int32_t id, int32_t argc, RValue* args, RValue* result) {
    const Binding b = s_ids.Get(id);
    if (b.callKind != 0) return false;
    ExternalCall(b.nativeIndex, argc, args, result);
    return true;
}

// A usable id ends the search, while a negative one is only remembered in case no later package
// does better. If the first package has the name with id -5 and the second with 12, the answer is
// 12; without the second it is -5.
int32_t Extension_FindFunction(const char* name) {
    if (name == nullptr) return -1;
    int32_t last = -1;
    for (CExtensionPackage* package : s_packages) {
        if (package == nullptr || IsEnginePackage(package)) continue;
        if (CExtensionFunction* f = FindInPackage(package, name)) {
            if (f->m_id >= 0) return f->m_id;
            last = f->m_id;
        }
    }
    return last;
}

int32_t Extension_GetFunctionArgCount(int32_t id) {
    // Stays -100 when no package knows the id. A negative argument count is kept but the search
    // goes on, so -1 in one package and 3 in a later one gives 3.
    int32_t result = -100;
    for (CExtensionPackage* package : s_packages) {
        if (package == nullptr || IsEnginePackage(package)) continue;
        CExtensionFunction* found = nullptr;
        for (CExtensionFile* file : package->m_files) {
            for (CExtensionFunction* f : file->m_functions) {
                if (f->m_id == id) {
                    found = f;
                    break;
                }
            }
            // The inner break leaves only the function loop; this one ends the file loop.
            if (found != nullptr) break;
        }
        if (found == nullptr) continue;
        result = found->m_argCount;
        if (result >= 0) break;
    }
    return result;
}

// Counts 16-bit units up to the zero, so a character stored as a surrogate pair adds 2.
int32_t UTF16_Length(const uint16_t* text) {
    if (text == nullptr) return 0;
    int32_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// Includes null entries, so callers that loop up to this count must expect null from
// Extension_Package.
int32_t Extension_PackageCount() { return static_cast<int32_t>(s_packages.size()); }

CExtensionPackage* Extension_Package(int32_t index) {
    return index >= 0 && index < Extension_PackageCount() ? s_packages[size_t(index)] : nullptr;
}

int32_t Extension_HighestId() { return s_ids.Highest(); }

void Extension_Free() {
    for (CExtensionPackage* p : s_packages) delete p;
    s_packages.clear();
    // Without this, old ids would still lead to native functions of the packages just deleted.
    s_ids.Reset(0, 0);
}

// The lookups read the package list when they are called, so installing them before anything is
// loaded works, and a later load needs no new installation.
void Extension_Install() {
    Function_SetExtensionLookups(
        [](const char* name) { return static_cast<int>(Extension_FindFunction(name)); },
        [](int id) { return static_cast<int>(Extension_GetFunctionArgCount(id)); });
    g_VMExtensionCall = VMExtensionCallEntry;
}
