// The achievement cache file: any bytes parse without harm, and the list
// written back is exactly the prefix of whole records that was read (or its
// first 2049 records).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "builtins/platform/achievement_cache.h"
#include "silent_consoles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SilenceConsoles();
    AchievementCache_Clear();
    AchievementCache_Parse(data, size);
    const std::vector<uint8_t> image = AchievementCache_Image();
    if (image.size() > size || (!image.empty() && std::memcmp(image.data(), data, image.size()) != 0)) std::abort();
    if (AchievementCache_Entries().size() > ACHIEVEMENT_CACHE_LIMIT + 1) std::abort();
    AchievementCache_Clear();
    return 0;
}
