// Libraries the program opens when it first needs them (dlopen) instead of
// linking them, with the calls it makes found by name.
#pragma once
#include <cstddef>

#include "foundation/console.h"

// What the console is told when the library or one of its calls is missing:
// "<unavailable>: <the loader's reason>", "<missing> <call's name>".
struct SharedLibraryMessages {
    const ConsoleRef* console;
    const char* unavailable;
    const char* missing;
};

// Opens `file` with the dlopen `mode` and finds each of the `count` calls of
// `names` into `found`, in order. False when the library cannot be opened or
// any call is missing (every missing one is named, not only the first); the
// library stays loaded either way, as something of it may already run.
bool SharedLibrary_Load(const char* file, int mode, const char* const* names, void** found, size_t count,
                        const SharedLibraryMessages& messages);
