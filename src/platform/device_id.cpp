#include "platform/device_id.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/memory_manager.h"

namespace {

// The first line of a small system file, without surrounding white space.
std::string ReadFirstLine(const char* path)
{
    std::string line;
    FILE* f = fopen(path, "r");
    if (f == nullptr) return line;
    char buf[256];
    if (fgets(buf, sizeof buf, f) != nullptr) line = buf;
    fclose(f);
    const char* space = " \t\r\n";
    const size_t begin = line.find_first_not_of(space);
    if (begin == std::string::npos) return std::string();
    return line.substr(begin, line.find_last_not_of(space) - begin + 1);
}

std::string ComputeDeviceId()
{
    // The machine identifier the system keeps for the installation's life.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::string id = ReadFirstLine(path);
        if (!id.empty()) return id;
    }
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0 && host[0] != 0) return std::string("host-") + host;
    return "unknown-device";
}

}  // namespace

void GetDeviceIdString(char** text)
{
    static const std::string id = ComputeDeviceId();
    char* copy = static_cast<char*>(MM_ALLOC(id.size() + 1));
    memcpy(copy, id.c_str(), id.size() + 1);
    *text = copy;
}
