/*
 * Opens SDL output and microphone devices and passes their callbacks on to the caller's plain
 * functions. Opening starts SDL's audio if needed, claims a route in a fixed table, fills in the
 * caller's function and gives SDL the route as user data, through which a thunk finds that
 * function on the device's thread. Closing frees the route, and closing the last one shuts SDL's
 * audio down. Devices start paused, so PlatformAudio_Pause with false must follow before sound
 * flows.
 */
#include "platform/audio_output.h"

#include <SDL.h>

namespace {

// What SDL hands back to a device's callback.
struct Route {
    uint32_t device;  // 0: free
    // Set before the device is opened, so ClaimRoute goes by this flag and not by device, which is
    // still 0 during the opening.
    bool claimed;
    PlatformAudioRenderFn render;
    PlatformAudioCaptureFn capture;
    void* user;
    int32_t channels;
};

constexpr int kMaxRoutes = 8;
// SDL holds a pointer to a route as callback user data, so routes live in static storage and do
// not move.
Route s_routes[kMaxRoutes];

Route* ClaimRoute() {
    for (Route& r : s_routes) {
        if (!r.claimed) {
            r = Route{};
            r.claimed = true;
            return &r;
        }
    }
    return nullptr;
}

void SDLCALL RenderThunk(void* user, Uint8* stream, int len) {
    Route* r = static_cast<Route*>(user);
    // A sample is a 4-byte float, so a stereo block of 8192 bytes is 8192 / (4 * 2) = 1024 frames.
    r->render(r->user, reinterpret_cast<float*>(stream), len / (4 * r->channels));
}

void SDLCALL CaptureThunk(void* user, Uint8* stream, int len) {
    Route* r = static_cast<Route*>(user);
    r->capture(r->user, stream, len);
}

bool StartAudio(const char** error) {
    // SDL counts subsystem starts; skipping a second one lets the single quit in
    // PlatformAudio_Close end it.
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return true;
    *error = SDL_GetError();
    return false;
}

// Opens one device for a claimed route; 0 (route released) on failure.
uint32_t Open(Route* r, bool capture, SDL_AudioSpec* want, SDL_AudioSpec* have, int allowed, const char** error) {
    want->callback = capture ? CaptureThunk : RenderThunk;
    want->userdata = r;
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, capture ? 1 : 0, want, have, allowed);
    if (id == 0) {
        *error = SDL_GetError();
        *r = Route{};
        return 0;
    }
    r->device = id;
    return id;
}

}  // namespace

uint32_t PlatformAudio_OpenOutput(PlatformAudioRenderFn render, void* user, bool takeDeviceChannels,
                                  PlatformAudioFormat* format, const char** error) {
    const char* ignored = nullptr;
    if (error == nullptr) error = &ignored;
    if (!StartAudio(error)) return 0;
    Route* r = ClaimRoute();
    if (r == nullptr) {
        *error = "too many audio devices";
        return 0;
    }
    r->render = render;
    r->user = user;
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    SDL_AudioSpec have{};
    // The callback reads the channel count before the device is unpaused.
    const int allowed = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | (takeDeviceChannels ? SDL_AUDIO_ALLOW_CHANNELS_CHANGE : 0);
    const uint32_t id = Open(r, false, &want, &have, allowed, error);
    if (id == 0) return 0;
    // Must be set before unpausing, since RenderThunk divides by it.
    r->channels = have.channels;
    format->frequency = have.freq;
    format->channels = have.channels;
    format->frames = have.samples;
    return id;
}

uint32_t PlatformAudio_OpenCapture(PlatformAudioCaptureFn capture, void* user, int32_t* frequency,
                                   const char** error) {
    const char* ignored = nullptr;
    if (error == nullptr) error = &ignored;
    if (!StartAudio(error)) return 0;
    Route* r = ClaimRoute();
    if (r == nullptr) {
        *error = "too many audio devices";
        return 0;
    }
    r->capture = capture;
    r->user = user;
    r->channels = 1;
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    SDL_AudioSpec have{};
    // Only the rate may differ; SDL converts to 16-bit mono where the hardware does not offer it.
    const uint32_t id = Open(r, true, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE, error);
    if (id == 0) return 0;
    *frequency = have.freq;
    return id;
}

void PlatformAudio_Pause(uint32_t device, bool pause) {
    if (device != 0) SDL_PauseAudioDevice(device, pause ? 1 : 0);
}

void PlatformAudio_Close(uint32_t device) {
    if (device == 0) return;
    SDL_CloseAudioDevice(device);
    bool anyOpen = false;
    for (Route& r : s_routes) {
        // Cleared only after SDL_CloseAudioDevice has returned, since a callback running until
        // then still uses the route.
        if (r.device == device) r = Route{};
        anyOpen = anyOpen || r.claimed;
    }
    // With the last device closed the driver is chosen afresh next time.
    if (!anyOpen) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
