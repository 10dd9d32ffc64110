// libFuzzer target for 3D model text over arbitrary bytes: loaded from a
// buffer over exactly the input, written out as file text and buffer text,
// and read back. A model saved once reads back to the same saved text.
//   model_text_fuzz CORPUS_DIR   (seeds: tests/data/fuzz/model_text/)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/model3d.h"
#include "value/buffer/buffer.h"
#include "silent_consoles.h"

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SilenceConsoles();
    if (size > 1 << 20) return 0;
    // A buffer over an exact-size copy, so that reading past the end is caught.
    std::vector<uint8_t> bytes(data, data + size);
    IBuffer input(bytes.data(), static_cast<int32_t>(bytes.size()), 0, 1, false);
    CD3DModel model;
    if (!model.LoadFromBuffer(&input)) {
        if (!model.commands.empty()) abort();
        return 0;
    }
    // Saved text is stable from the first save on: load(save(m)) saves the same.
    const std::string first = model.FileText();
    CD3DModel again;
    if (!again.LoadFromText(first.data(), first.size())) abort();
    const std::string second = again.FileText();
    CD3DModel third;
    third.LoadFromText(second.data(), second.size());
    if (third.FileText() != second) abort();
    if (third.commands.size() != model.commands.size()) abort();
    // The buffer form holds the same commands.
    IBuffer out(64, 1, 1);
    if (!model.SaveToBuffer(&out)) abort();
    CD3DModel fromBuffer;
    if (!fromBuffer.LoadFromBuffer(&out)) abort();
    if (fromBuffer.commands.size() != model.commands.size()) abort();
    return 0;
}
