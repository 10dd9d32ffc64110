/*
 * Builds a 40-digit machine identifier by hashing a hardware address found in sysfs, or a
 * machine-id text when no interface qualifies, and describes the attached screens as one line of
 * text. DeviceId_Compute joins the two sources, and GetDeviceUDID runs it once per process and
 * hands out copies. The exported getters pass ownership to their caller, but from two different
 * allocators, so each result must go back to the one it came from.
 */
#include "platform/device_id.h"

#include <SDL.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/memory_manager.h"
#include "foundation/sha1.h"

namespace {

// The first line of a small system file, without surrounding white space.
std::string ReadFirstLine(const std::string& path) {
    // A file that is missing, empty or blank gives an empty string, so callers can compare the
    // result directly. At most 255 characters are read.
    std::string line;
    FILE* f = fopen(path.c_str(), "r");
    if (f == nullptr) return line;
    char buf[256];
    if (fgets(buf, sizeof buf, f) != nullptr) line = buf;
    fclose(f);
    const char* space = " \t\r\n";
    const size_t begin = line.find_first_not_of(space);
    if (begin == std::string::npos) return std::string();
    return line.substr(begin, line.find_last_not_of(space) - begin + 1);
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// "aa:bb:cc:dd:ee:ff" into six bytes.
bool ParseAddress(const std::string& text, unsigned char out[6]) {
    unsigned int b[6];
    char tail = 0;
    // The trailing %c catches extra text: "aa:bb:cc:dd:ee:ff" converts 6 items, while a longer
    // address such as "aa:bb:cc:dd:ee:ff:00" converts 7 and is refused.
    if (sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) != 6)
        return false;
    for (int i = 0; i < 6; ++i) out[i] = static_cast<unsigned char>(b[i]);
    return true;
}

char* MallocCopy(const std::string& text) {
    char* copy = static_cast<char*>(malloc(text.size() + 1));
    if (copy != nullptr) memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

std::string SHA1HexString(const std::string& text) {
    SHA1Context ctx;
    SHA1Init(&ctx);
    SHA1Update(&ctx, text.data(), static_cast<int32_t>(text.size()));
    SHA1Final(&ctx);
    char hex[41];
    // Each word writes 8 digits and a zero that the next word overwrites; the last zero lands in
    // hex[40].
    for (int i = 0; i < 5; ++i) snprintf(hex + 8 * i, 9, "%08x", ctx.state[i]);
    return std::string(hex, 40);
}

std::string HardwareAddressText(const unsigned char a[6]) {
    char text[18];
    snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
    return text;
}

bool DeviceId_FindHardwareAddress(const char* classNetFolder, std::string* addressText) {
    DIR* dir = opendir(classNetFolder);
    if (dir == nullptr) return false;
    long bestIndex = -1;
    std::string best;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string base = std::string(classNetFolder) + "/" + entry->d_name;
        // A device behind it (not a bridge, tunnel or the loopback), an
        // address the hardware carries (type 0) and six bytes long.
        if (!Exists(base + "/device")) continue;
        if (ReadFirstLine(base + "/addr_assign_type") != "0") continue;
        if (ReadFirstLine(base + "/addr_len") != "6") continue;
        unsigned char address[6];
        if (!ParseAddress(ReadFirstLine(base + "/address"), address)) continue;
        const std::string indexText = ReadFirstLine(base + "/ifindex");
        char* end = nullptr;
        const long index = strtol(indexText.c_str(), &end, 10);
        // Empty text needs its own test, because strtol would read it as 0 with nothing left over.
        if (indexText.empty() || *end != 0 || index < 0) continue;
        // readdir gives no fixed order, so the lowest index decides: eth1 with index 3 read before
        // eth0 with index 2 still yields eth0.
        if (bestIndex < 0 || index < bestIndex) {
            bestIndex = index;
            best = HardwareAddressText(address);
        }
    }
    closedir(dir);
    if (bestIndex < 0) return false;
    *addressText = best;
    return true;
}

std::string DeviceId_Compute(const char* classNetFolder, const char* machineIdFile) {
    std::string text;
    if (!DeviceId_FindHardwareAddress(classNetFolder, &text)) {
        text = ReadFirstLine(machineIdFile);
        if (text.empty()) text = ReadFirstLine("/var/lib/dbus/machine-id");
    }
    return SHA1HexString(text);
}

char* GetDeviceUDID() {
    // Computed on the first call only; an interface added or removed later does not change the
    // identifier during this run.
    static const std::string id = DeviceId_Compute("/sys/class/net", "/etc/machine-id");
    return MallocCopy(id);
}

void GetDeviceIdString(char** text) {
    char* id = GetDeviceUDID();
    const size_t n = id != nullptr ? strlen(id) + 1 : 1;
    // The malloc copy is released with free below, while the caller's copy belongs to the memory
    // manager.
    char* copy = static_cast<char*>(MM_ALLOC(n));
    if (copy != nullptr) memcpy(copy, id != nullptr ? id : "", n);
    free(id);
    *text = copy;
}

char* GetScreensDescription() {
    // Without SDL video, or when SDL reports an error as a negative count, the text is just "0".
    // One 1920 by 1080 screen at 96 dpi gives "1,(8, 96, 96, 1920, 1080)".
    const int count = SDL_WasInit(SDL_INIT_VIDEO) != 0 ? SDL_GetNumVideoDisplays() : 0;
    std::string text = std::to_string(count > 0 ? count : 0);
    for (int i = 0; i < count; ++i) {
        SDL_Rect bounds{0, 0, 0, 0};
        SDL_GetDisplayBounds(i, &bounds);
        float hdpi = 0.0f, vdpi = 0.0f;
        if (SDL_GetDisplayDPI(i, nullptr, &hdpi, &vdpi) != 0) hdpi = vdpi = 0.0f;
        SDL_DisplayMode mode{};
        // Bits of one colour sample: 8 for the usual 24- and 32-bit modes.
        int bits = 8;
        // A 16-bit mode gives 16 / 3 = 5 bits.
        if (SDL_GetCurrentDisplayMode(i, &mode) == 0 && SDL_BITSPERPIXEL(mode.format) < 24) {
            bits = static_cast<int>(SDL_BITSPERPIXEL(mode.format)) / 3;
        }
        char part[96];
        snprintf(part, sizeof part, ",(%d, %d, %d, %d, %d)", bits, static_cast<int>(hdpi), static_cast<int>(vdpi),
                 bounds.w, bounds.h);
        text += part;
    }
    return MallocCopy(text);
}
