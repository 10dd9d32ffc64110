/*
 * Opens a library at run time and looks up its calls by name, reporting failures on the console.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

bool SharedLibrary_Load(const char* file, int mode, const char* const* names, void** found, size_t count,
                        const SharedLibraryMessages& messages) {
    void* handle = dlopen(file, mode);
    if (handle == nullptr) {
        (*messages.console)->Output("%s: %s\n", messages.unavailable, dlerror());
        return false;
    }
    bool all = true;
    for (size_t i = 0; i < count; ++i) {
        // A missing call leaves null in its slot and the search goes on, so found is completely
        // filled even when the result is false.
        found[i] = dlsym(handle, names[i]);
        if (found[i] == nullptr) {
            (*messages.console)->Output("%s %s\n", messages.missing, names[i]);
            all = false;
        }
    }
    return all;
}
