// The virtual-key block of a saved game: any bytes load or are refused with
// the table untouched; a loaded table saves and loads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/virtual_keys.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_table.h"
#include "silent_consoles.h"

namespace {

// A fixed buffer over an exact-size copy (kept by the caller).
IBuffer* BufferOf(uint8_t* copy, size_t size, int32_t* index) {
    *index = Buffer_CreateFromMemory(copy, static_cast<int32_t>(size), false);
    return *index >= 0 ? Buffer_Get(*index) : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SilenceConsoles();
    if (size > 1 << 20) return 0;
    IO_FreeVirtualKeys();
    IO_CreateVirtualKeys();
    IO_AddVirtualKey(1, 2, 3, 4, 5);
    SVirtualKey before[kVirtualKeySlots];
    memcpy(before, VirtualKeys(), sizeof(before));
    uint8_t* copy = static_cast<uint8_t*>(malloc(size > 0 ? size : 1));
    if (size > 0) memcpy(copy, data, size);
    int32_t index = -1;
    IBuffer* buffer = BufferOf(copy, size, &index);
    const bool loaded = buffer != nullptr && IO_LoadVirtualKeys(buffer);
    if (index >= 0) Buffer_Destroy(index);
    free(copy);
    if (!loaded) {
        if (memcmp(before, VirtualKeys(), sizeof(before)) != 0) std::abort();
    } else {
        SVirtualKey after[kVirtualKeySlots];
        memcpy(after, VirtualKeys(), sizeof(after));
        for (int i = 0; i < kVirtualKeySlots; ++i) {
            if (after[i].slot != i || (after[i].flags & ~3u) != 0) std::abort();
        }
        const int32_t out = Buffer_Create(64, eBuffer_Grow, 1);
        IBuffer* saved = Buffer_Get(out);
        IO_SaveVirtualKeys(saved);
        saved->Seek(eBuffer_SeekStart, 0);
        IO_ClearVirtualKeys();
        if (!IO_LoadVirtualKeys(saved) || memcmp(after, VirtualKeys(), sizeof(after)) != 0) std::abort();
        Buffer_Destroy(out);
    }
    IO_FreeVirtualKeys();
    return 0;
}
