/*
 * Binds functions of shared libraries and calls them with script values. ExternalDefine opens a
 * library, looks up the symbol, picks a call shape and appends a definition, whose position in
 * s_definitions is the index it hands out. ExternalCall takes that index, spreads the arguments
 * over two parallel arrays and runs the shape. ExternalFree closes libraries but keeps their
 * definitions, so indexes hold their meaning until External_Reset empties the list.
 */
#include "vm/extension/external_call.h"

#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "foundation/io/file_io.h"
#include "foundation/io/file_paths.h"
#include "platform/paths.h"
#include "value/async/request_context.h"
#include "value/ds/ds_entry.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"
#include "vm/extension/native_shapes.h"

namespace {

constexpr char kLoaderPath[] = "@loader_path/";

// One bound function. Several definitions can share one handle, and a null handle marks a released
// library, after which symbol must not be called.
struct SExternalFunction {
    std::string path;     // the path the library was found under
    std::string library;  // the name the game defined it with
    void* handle = nullptr;
    std::string function;
    void* symbol = nullptr;
    int32_t callType = 0;
    int32_t argCount = 0;
    int32_t argFlags[EXTERNAL_MAX_ARGUMENTS] = {};
    int32_t resultIsString = 0;
    NativeShape shape = nullptr;  // none: the definition can never be called
};

// Owns its entries. Nothing is removed singly, since that would shift the indexes already handed
// out.
std::vector<SExternalFunction*> s_definitions;
bool s_callsDisabled = false;

// Gives CreateAsyncEventWithDSMap the int-returning signature of ExternalPostEventFn; the answer
// is always 0.
int PostEventEntry(int map, int subtype) {
    CreateAsyncEventWithDSMap(map, subtype);
    return 0;
}

// Ignores case. The length test comes first so the pointer arithmetic cannot start before the
// text.
bool EndsWith(const std::string& text, const char* tail) {
    const size_t n = strlen(tail);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, tail) == 0;
}

// The other platform's library suffix names this platform's.
std::string ThisPlatformsName(const char* name) {
    std::string n = name;
    // The last 6 characters are swapped: "Foo.dylib" becomes "Foo.so".
    if (EndsWith(n, ".dylib")) n.replace(n.size() - 6, 6, ".so");
    return n;
}

std::string ExecutableDirectory() {
    std::string exe = GetExecutablePath();
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
}

bool IsFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The save area, the bundle, else beside the program ("@loader_path/").
std::string ResolveLibraryPath(const std::string& name) {
    char resolved[kPathAreaSize];
    if (FileExistsInSaveArea(name.c_str())) {
        ResolveSavePath(resolved, name.c_str(), sizeof resolved);
        return resolved;
    }
    if (FileExistsInBundle(name.c_str())) {
        ResolveBundlePath(resolved, name.c_str(), sizeof resolved);
        return resolved;
    }
    // The prefix is only a marker here; LoadLibrary swaps it for a real directory or the bare
    // name, while the definition keeps the marked path.
    return std::string(kLoaderPath) + name;
}

// One attempt: an open handle of an earlier definition from the same path,
// else the loader. "@loader_path/" is the program's directory when the file
// is there, else the loader's own search for the bare name (system
// libraries). Each failing open prints one line.
void* LoadLibrary(const std::string& name, std::string* resolvedOut) {
    const std::string path = ResolveLibraryPath(name);
    *resolvedOut = path;
    if (path.size() > size_t(EXTERNAL_MAX_NAME)) return nullptr;
    // Newest first, and the newest entry of a path decides. If its handle is null the older ones
    // are null too, because ExternalFree clears a handle from every definition, so the search can
    // stop. Reusing a handle takes no further loader reference.
    for (size_t i = s_definitions.size(); i-- > 0;) {
        if (s_definitions[i]->path == path) {
            if (s_definitions[i]->handle != nullptr) return s_definitions[i]->handle;
            break;
        }
    }
    std::string target = path;
    // sizeof counts the terminating zero, so 1 is taken off to compare the 13 visible characters.
    if (path.compare(0, sizeof kLoaderPath - 1, kLoaderPath) == 0) {
        const std::string beside = ExecutableDirectory() + "/" + name;
        target = IsFile(beside) ? beside : name;
    }
    // Lazy binding resolves the library's function references when first used; local scope keeps
    // its symbols from satisfying those of libraries loaded later.
    void* handle = dlopen(target.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        ErrorConsole->Output("error trying to load %s - %s\n", path.c_str(), why != nullptr ? why : "");
    }
    return handle;
}

// "<stem>.so" and "lib<stem>.so" (the prefix goes on the file name, after
// any directory).
std::vector<std::string> RetryNames(const std::string& name) {
    const size_t dot = name.rfind('.');
    const size_t slash = name.rfind('/');
    // A dot inside a directory name is no suffix: "a.b/foo" gives no retries.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    const std::string stem = name.substr(0, dot);
    const size_t fileAt = slash == std::string::npos ? 0 : slash + 1;
    std::vector<std::string> names{stem + ".so", stem.substr(0, fileAt) + "lib" + stem.substr(fileAt) + ".so"};
    // The name that has just failed is not tried twice: "ext/foo.so" leaves only "ext/libfoo.so".
    if (names[0] == name) names.erase(names.begin());
    return names;
}

}  // namespace

void External_SetCallsDisabled(bool disabled) { s_callsDisabled = disabled; }

int32_t ExternalDefine(const char* library, const char* function, int32_t callType, int32_t argCount,
                       const int32_t* argFlags, int32_t resultIsString) {
    if (library == nullptr || function == nullptr) return -1;
    if (strlen(library) > size_t(EXTERNAL_MAX_NAME) || strlen(function) > size_t(EXTERNAL_MAX_NAME)) return -1;
    // This limit also keeps the mask shifts in range and the fixed arrays of ExternalCall large
    // enough.
    if (argCount > EXTERNAL_MAX_ARGUMENTS) return -1;
    uint32_t stringMask = 0;
    for (int32_t i = 0; i < argCount; ++i) {
        // Flags {0, 1, 1} give mask 6; a null argFlags makes every argument a real.
        if (argFlags != nullptr && argFlags[i] != 0) stringMask |= 1u << i;
    }
    if (argCount > NATIVE_MAX_MIXED_ARGUMENTS && stringMask != 0) return -1;

    const std::string name = ThisPlatformsName(library);
    std::string path;
    void* handle = LoadLibrary(name, &path);
    if (handle == nullptr) {
        for (const std::string& retry : RetryNames(name)) {
            // Each attempt overwrites path, so the definition records the one that opened.
            handle = LoadLibrary(retry, &path);
            if (handle != nullptr) break;
        }
    }
    if (handle == nullptr) return -1;
    dlerror();
    void* symbol = dlsym(handle, function);
    if (symbol == nullptr) return -1;

    auto* def = new SExternalFunction();
    def->path = path;
    def->library = library;
    def->handle = handle;
    def->function = function;
    def->symbol = symbol;
    def->callType = callType;
    def->argCount = argCount;
    for (int32_t i = 0; i < argCount && i < EXTERNAL_MAX_ARGUMENTS; ++i) def->argFlags[i] = (stringMask >> i) & 1u;
    def->resultIsString = resultIsString != 0 ? 1 : 0;
    // A negative argCount gets this far and finds no shape: the definition has an index, but its
    // calls answer 0.
    def->shape = Native_FindShape(argCount, stringMask, def->resultIsString != 0);
    const int32_t index = static_cast<int32_t>(s_definitions.size());
    s_definitions.push_back(def);

    if (strstr(function, "RegisterCallbacks") != nullptr) {
        using Register = void (*)(void*, void*, void*, void*);
        // The typed constants let the compiler check each entry point's signature before the casts
        // to void* erase it.
        const ExternalPostEventFn post = PostEventEntry;
        const ExternalCreateMapFn create = CreateDsMap;
        const ExternalAddRealFn addReal = DsMapAddReal;
        const ExternalAddTextFn addText = DsMapAddString;
        reinterpret_cast<Register>(symbol)(reinterpret_cast<void*>(post), reinterpret_cast<void*>(create),
                                           reinterpret_cast<void*>(addReal), reinterpret_cast<void*>(addText));
    }
    return index;
}

void ExternalCall(int32_t index, int32_t argCount, RValue* args, RValue* result) {
    // The old value is released and replaced by the real 0 first, so each early return below
    // leaves a finished result. The caller must pass an initialised RValue.
    if (RValue_NeedsFree(*result)) RValue_Free(result);
    result->val = 0.0;
    result->flags = 0;
    result->kind = KIND_REAL;
    if (index < 0 || index >= static_cast<int32_t>(s_definitions.size())) return;
    const SExternalFunction* def = s_definitions[index];
    // The count must match exactly, because the shape reads as many array entries as it was built
    // for.
    if (argCount != def->argCount || def->handle == nullptr || def->shape == nullptr) return;

    // Both arrays are filled for each argument, and the shape reads one of them by its mask. The
    // string "12" reaches a real parameter as 12.0 and a text parameter as "12".
    double reals[EXTERNAL_MAX_ARGUMENTS];
    const char* texts[EXTERNAL_MAX_ARGUMENTS];
    for (int32_t i = 0; i < argCount; ++i) {
        RValue& v = args[i];
        double real = 0.0;
        const char* text = nullptr;
        switch (v.kind & KIND_MASK) {
        case KIND_REAL:
        case KIND_BOOL: real = v.val; break;
        case KIND_INT32: real = v.v32; break;
        case KIND_INT64: real = static_cast<double>(v.v64); break;
        case KIND_STRING:
            text = RValue_StringText(v);
            real = text != nullptr ? atof(text) : 0.0;
            break;
        case KIND_OBJECT: real = ZRGetReal(args, i); break;
        default: break;
        }
        // Only a whole kind word of the pointer kind passes its pointer.
        if (v.kind == KIND_PTR) text = static_cast<const char*>(v.ptr);
        // A text parameter given a number (or nothing) gets the empty text:
        // the library would otherwise read through a null pointer.
        else if (text == nullptr && def->argFlags[i] != 0) text = "";
        reals[i] = real;
        texts[i] = text;
    }
    // Tested after the conversions, so these run whether or not calls are switched off.
    if (s_callsDisabled) return;

    NativeResult out{0.0, nullptr};
    // The shape writes only one field of out, the one chosen by resultIsString when it was looked
    // up, so the test below must use the same flag.
    def->shape(def->symbol, reals, texts, &out);
    if (def->resultIsString != 0) {
        // A null text reads as the empty text.
        RValue_MakeString(result, out.text != nullptr ? out.text : "");
    } else {
        result->val = out.real;
    }
}

void ExternalFree(const char* name) {
    if (name == nullptr) return;
    // Distinct handles are gathered before any is cleared. Three definitions sharing one handle
    // then lead to one dlclose, not three.
    std::vector<void*> closed;
    for (SExternalFunction* def : s_definitions) {
        // library holds the name before its suffix was changed, so a game that defined with
        // "a.dylib" frees with "a.dylib". This comparison is case-sensitive.
        if (def->handle == nullptr || (def->library != name && def->path != name)) continue;
        bool seen = false;
        for (void* h : closed) seen = seen || h == def->handle;
        if (!seen) closed.push_back(def->handle);
    }
    for (void* handle : closed) {
        // Every definition holding the handle loses it, whatever it was named by.
        for (SExternalFunction* def : s_definitions) {
            // Cleared before dlclose, so no definition refers to a closed library. ExternalCall
            // then answers 0, and a later ExternalDefine of the same path goes to the loader
            // again.
            if (def->handle == handle) def->handle = nullptr;
        }
        dlclose(handle);
    }
}

int32_t External_DefinitionCount() { return static_cast<int32_t>(s_definitions.size()); }

// The pointer lies in the definition's own string: it outlives ExternalFree but not
// External_Reset.
const char* External_ResolvedPath(int32_t index) {
    if (index < 0 || index >= External_DefinitionCount()) return nullptr;
    return s_definitions[index]->path.c_str();
}

// Numbering starts again from 0, so indexes handed out earlier must be dropped.
void External_Reset() {
    for (SExternalFunction* def : s_definitions) delete def;
    s_definitions.clear();
}
