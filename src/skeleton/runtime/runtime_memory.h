// The skeletal runtime's floor: the replaceable allocation hooks through
// which every runtime record is made and released, own copies of texts, the
// whole-file reader and the error report. Runtime records live on the system
// heap, apart from the engine's memory manager; a block never crosses from
// one allocator to the other.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

using SkeletalMallocHook = void* (*)(size_t size);
using SkeletalDebugMallocHook = void* (*)(size_t size, const char* file, int line);
using SkeletalFreeHook = void (*)(void* block);

// The debug hook, when set, receives every allocation instead of the plain one.
void* SkeletalRuntime_Malloc(size_t size, const char* file, int line);
// count x size bytes as SkeletalRuntime_Malloc gives them, zero-filled. The
// product is checked: an overflowing request gives null.
void* SkeletalRuntime_Calloc(size_t count, size_t size, const char* file, int line);
void SkeletalRuntime_Free(void* block);
void SkeletalRuntime_SetMalloc(SkeletalMallocHook hook);
void SkeletalRuntime_SetDebugMalloc(SkeletalDebugMallocHook hook);
void SkeletalRuntime_SetFree(SkeletalFreeHook hook);

// A zero-filled record or array of plain records.
#define SKEL_NEW(T) static_cast<T*>(SkeletalRuntime_Calloc(1, sizeof(T), __FILE__, __LINE__))
#define SKEL_NEW_ARRAY(T, n) \
    static_cast<T*>(SkeletalRuntime_Calloc(static_cast<size_t>(n), sizeof(T), __FILE__, __LINE__))
#define SKEL_MALLOC(size) SkeletalRuntime_Malloc((size), __FILE__, __LINE__)
#define SKEL_FREE(p) SkeletalRuntime_Free(p)

// An own copy of the text (null for null).
char* SkeletalRuntime_CopyText(const char* text);
// Frees *slot and stores a copy of the text (null clears it).
void SkeletalRuntime_ReplaceText(char** slot, const char* text);

// Reads the whole file at the path as given (no save-area or bundle
// resolution) into a runtime block; null, the length untouched, when the
// file cannot be opened or read. No terminating zero is added.
char* SkeletalRuntime_ReadFile(const char* path, int32_t* length);

// Writes "Spine Error:%s\n" with the message on the debug console.
void SkeletalRuntime_ReportError(const char* message);
