/*
 * Hands an address to the desktop's opener and builds file addresses from paths. OS_OpenURL first
 * checks the text with OS_IsValidUrl, then spawns the program and leaves a detached thread to
 * collect its exit status.
 */
#include "platform/url_open.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <thread>

#include "foundation/console.h"

extern char** environ;

bool OS_IsValidUrl(const char* text) {
    // The cast matters because isalpha is undefined for negative char values; an empty text fails
    // here too.
    if (text == nullptr || !isalpha(static_cast<unsigned char>(text[0]))) return false;
    const char* p = text;
    while (isalnum(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-' || *p == '.') ++p;
    if (*p != ':' || p[1] == '\0') return false;
    for (const char* c = text; *c != '\0'; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        // Bytes from 0x80 up pass, so UTF-8 text is accepted.
        if (u <= 0x20 || u == 0x7F) return false;
    }
    return true;
}

bool OS_OpenURL(const char* url) {
    if (!OS_IsValidUrl(url)) {
        DebugConsole->Output("Not a URL, nothing opened: %s\n", url != nullptr ? url : "");
        return false;
    }
    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(url), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns an error number instead of setting errno. Success means the program was
    // started, not that it opened the address.
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) {
        DebugConsole->Output("Unable to start xdg-open for %s\n", url);
        return false;
    }
    // Reaped in the background: the game never waits for the opener.
    std::thread([pid] {
        // Without waitpid the finished child would stay behind as a zombie.
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

std::string OS_FileUrl(const char* path) {
    std::string url = "file://";
    for (const char* c = path != nullptr ? path : ""; *c != '\0'; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        // "%", "?" and "#" are not in the list: a space becomes %20 and "#" becomes %23, so it
        // cannot start a fragment.
        if (isalnum(u) || strchr("/-._~!$&'()*+,;=:@", u) != nullptr) {
            url.push_back(static_cast<char>(u));
        } else {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", u);
            url += hex;
        }
    }
    return url;
}
