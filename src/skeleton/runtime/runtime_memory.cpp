/*
 * Routes the runtime's allocations through replaceable hooks, which start as the C library's
 * malloc and free, and builds the zero-filled, text and file helpers on top of them. The hooks are
 * process-wide, and a block goes to whichever free hook is set when it is released, so allocation
 * and free hooks must match for blocks still alive.
 */
#include "skeleton/runtime/runtime_memory.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/console.h"

namespace {

SkeletalMallocHook s_malloc = &malloc;
SkeletalDebugMallocHook s_debugMalloc = nullptr;
SkeletalFreeHook s_free = &free;

}  // namespace

void* SkeletalRuntime_Malloc(size_t size, const char* file, int line) {
    if (s_debugMalloc != nullptr) return s_debugMalloc(size, file, line);
    return s_malloc(size);
}

void* SkeletalRuntime_Calloc(size_t count, size_t size, const char* file, int line) {
    // Dividing tests for overflow without computing the product, which could wrap to a small size.
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    void* block = SkeletalRuntime_Malloc(count * size, file, line);
    if (block != nullptr) memset(block, 0, count * size);
    return block;
}

// Null is passed on to the hook, so a replacement has to accept it as free does.
void SkeletalRuntime_Free(void* block) { s_free(block); }

void SkeletalRuntime_SetMalloc(SkeletalMallocHook hook) { s_malloc = hook; }
void SkeletalRuntime_SetDebugMalloc(SkeletalDebugMallocHook hook) { s_debugMalloc = hook; }
void SkeletalRuntime_SetFree(SkeletalFreeHook hook) { s_free = hook; }

char* SkeletalRuntime_CopyText(const char* text) {
    if (text == nullptr) return nullptr;
    const size_t n = strlen(text);
    char* copy = static_cast<char*>(SKEL_MALLOC(n + 1));
    if (copy != nullptr) memcpy(copy, text, n + 1);
    return copy;
}

void SkeletalRuntime_ReplaceText(char** slot, const char* text) {
    // Copied before the old text is freed, so the new text may point into the old one.
    char* copy = SkeletalRuntime_CopyText(text);
    SKEL_FREE(*slot);
    *slot = copy;
}

char* SkeletalRuntime_ReadFile(const char* path, int32_t* length) {
    FILE* f = fopen(path, "rb");
    if (f == nullptr) return nullptr;
    char* block = nullptr;
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    if (size >= 0 && size <= INT32_MAX && fseek(f, 0, SEEK_SET) == 0) {
        block = static_cast<char*>(SKEL_MALLOC(static_cast<size_t>(size)));
        if (block != nullptr && size > 0 && fread(block, 1, static_cast<size_t>(size), f) != static_cast<size_t>(size)) {
            SKEL_FREE(block);
            block = nullptr;
        }
        // An empty file reports length 0 even if the allocator returns null for zero bytes.
        if (block != nullptr || size == 0) *length = static_cast<int32_t>(size);
    }
    fclose(f);
    return block;
}

void SkeletalRuntime_ReportError(const char* message) { DebugConsole->Output("Spine Error:%s\n", message); }
