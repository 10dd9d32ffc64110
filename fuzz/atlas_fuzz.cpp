// libFuzzer target for atlas text over arbitrary bytes: read, look regions
// up by a few names (folder forms included) and release.
//   atlas_fuzz CORPUS_DIR   (seeds: tests/data/fuzz/atlas/)
#include <cstddef>
#include <cstdint>
#include <vector>

#include "skeleton/atlas/atlas.h"
#include "silent_consoles.h"

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SilenceConsoles();
    if (size > 1 << 20) return 0;
    // A copy without slack or terminator, so that reading past the end is caught.
    std::vector<char> text(data, data + size);
    Atlas* atlas = Atlas_Create(text.data(), static_cast<int32_t>(text.size()), "fuzz", nullptr);
    if (atlas != nullptr) {
        for (const char* name : {"body", "head", "a/body", "/", "x/"}) Atlas_FindRegion(atlas, name);
        for (const AtlasRegion* r = atlas->regions; r != nullptr; r = r->next) Atlas_FindRegion(atlas, r->name);
        Atlas_Dispose(atlas);
    }
    return 0;
}
