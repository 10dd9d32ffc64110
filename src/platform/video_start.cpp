#include "platform/video_start.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr auto kSlowServerWait = std::chrono::seconds(20);
constexpr auto kRetryPause = std::chrono::milliseconds(100);

const char* Named(const char* variable) {
    const char* value = getenv(variable);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

bool Shows(const char* driver) {
    return driver != nullptr && strcmp(driver, "offscreen") != 0 && strcmp(driver, "dummy") != 0;
}

// One start of SDL's video, on `driver` when one is given. True when it shows
// windows or runs the driver SDL_VIDEODRIVER asks for; otherwise video is
// stopped again and `reason` says why.
bool TryStart(const char* driver, std::string* reason) {
    if (driver != nullptr) SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (driver != nullptr) SDL_SetHint(SDL_HINT_VIDEODRIVER, nullptr);
    if (!started) {
        *reason = SDL_GetError();
        return false;
    }
    const char* current = SDL_GetCurrentVideoDriver();
    const char* asked = Named("SDL_VIDEODRIVER");
    if (Shows(current) || (current != nullptr && asked != nullptr && strcmp(asked, current) == 0)) return true;
    *reason = std::string("only the \"") + (current != nullptr ? current : "") + "\" driver, which shows nothing, started";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
}

}  // namespace

bool Video_StartOnDisplay(std::string* reason) {
    std::string why;
    if (TryStart(nullptr, &why)) return true;
    const char* x = Named("DISPLAY");
    const char* wayland = Named("WAYLAND_DISPLAY");
    if (x == nullptr && wayland == nullptr) {
        *reason = "DISPLAY is not set";
        return false;
    }
    // The display's own driver did not start: its server may not answer
    // yet. It gets the time a slow server needs, tried again and again.
    const char* display = x != nullptr ? x : wayland;
    const char* driver = x != nullptr ? "x11" : "wayland";
    fprintf(stderr, "Waiting for the display server at \"%s\" (%s)\n", display, why.c_str());
    const auto deadline = std::chrono::steady_clock::now() + kSlowServerWait;
    do {
        std::this_thread::sleep_for(kRetryPause);
        if (TryStart(driver, &why)) return true;
    } while (std::chrono::steady_clock::now() < deadline);
    *reason = std::string("no display server answers at \"") + display + "\": " + why;
    return false;
}
