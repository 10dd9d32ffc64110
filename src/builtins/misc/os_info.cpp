/*
 * Supplies the values behind the game's platform variables and registers a getter for each under
 * its script name. Type, device and browser are constants, the version is worked out from uname at
 * each read, and the browser size is the shell window's current drawable size. Each getter hands
 * its number to Real, which writes the result.
 */
#include "builtins/misc/os_info.h"

#include <sys/utsname.h>

#include <cstdlib>

#include "vm/builtin_variables.h"
#include "platform/shell_window.h"
#include "value/rvalue.h"

namespace {

constexpr double kOsTypeThisPlatform = 1.0;  // os_macosx
constexpr double kOsDeviceNone = -1.0;
constexpr double kBrowserNotABrowser = -1.0;

// Frees what the result held before overwriting it, so an earlier owned value is not leaked; the
// constant true becomes each getter's own return value.
bool Real(RValue* result, double value) {
    RValue_Free(result);
    result->kind = KIND_REAL;
    result->val = value;
    return true;
}

bool GetOsType(CInstance*, int, RValue* result) { return Real(result, OS_GetType()); }
bool GetOsDevice(CInstance*, int, RValue* result) { return Real(result, kOsDeviceNone); }
bool GetOsVersion(CInstance*, int, RValue* result) { return Real(result, OS_GetVersion()); }
bool GetOsBrowser(CInstance*, int, RValue* result) { return Real(result, kBrowserNotABrowser); }
bool GetBrowserWidth(CInstance*, int, RValue* result) { return Real(result, g_ShellWindow.drawableWidth); }
bool GetBrowserHeight(CInstance*, int, RValue* result) { return Real(result, g_ShellWindow.drawableHeight); }

}  // namespace

double OS_GetType() { return kOsTypeThisPlatform; }

// For "19.6.0" the parts 19, 6 and 0 pack to 318767104 + 24576 + 0 = 318791680. Parsing stops at a
// part without digits or one not followed by a dot; null counts as empty text and gives 0.
int32_t OS_PackVersion(const char* release) {
    uint32_t parts[3] = {0, 0, 0};
    const char* p = release != nullptr ? release : "";
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        const unsigned long v = strtoul(p, &end, 10);
        if (end == p) break;
        parts[i] = static_cast<uint32_t>(v);
        if (*end != '.') break;
        p = end + 1;
    }
    // The masks keep minor and patch to 12 bits each, so a large part cannot spill into its
    // neighbour.
    const uint32_t packed = (parts[0] << 24) | ((parts[1] << 12) & 0xFFF000u) | (parts[2] & 0xFFFu);
    return static_cast<int32_t>(packed);
}

int32_t OS_GetVersion() {
    struct utsname name;
    if (uname(&name) != 0) return 0;
    return OS_PackVersion(name.release);
}

void AddPlatformVariables() {
    Variable_BuiltIn_Add("os_type", GetOsType, nullptr);
    Variable_BuiltIn_Add("os_device", GetOsDevice, nullptr);
    Variable_BuiltIn_Add("os_version", GetOsVersion, nullptr);
    Variable_BuiltIn_Add("os_browser", GetOsBrowser, nullptr);
    Variable_BuiltIn_Add("browser_width", GetBrowserWidth, nullptr);
    Variable_BuiltIn_Add("browser_height", GetBrowserHeight, nullptr);
}
