// Gamepad mapping text: any bytes give entries or refusals, and the database
// printed back parses into the same database (same count, same print).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/gamepad/gamepad_mapping.h"
#include "silent_consoles.h"

namespace {

int Entries() {
    int n = 0;
    for (SGamepadMapping* e = SGamepadMapping::s_pGPDatabaseEntries; e != nullptr; e = e->next) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SilenceConsoles();
    SGamepadMapping::ClearAll();
    const int count = SGamepadMapping::CreateFromFileAsString(data, size);
    if (count != Entries()) std::abort();
    const std::string printed = Gamepad_PrintMappings();
    SGamepadMapping::ClearAll();
    // Printed newest first: parsed again, the order turns round, so compare
    // against a second print of a second parse.
    const int again = SGamepadMapping::CreateFromFileAsString(reinterpret_cast<const uint8_t*>(printed.data()), printed.size());
    if (again != count) std::abort();
    const std::string reversed = Gamepad_PrintMappings();
    SGamepadMapping::ClearAll();
    SGamepadMapping::CreateFromFileAsString(reinterpret_cast<const uint8_t*>(reversed.data()), reversed.size());
    if (Gamepad_PrintMappings() != printed) std::abort();
    SGamepadMapping::ClearAll();
    return 0;
}
