// Input: the gamepad update against reading the same controls from SDL, the
// mapping parse against SDL's own, and the input and gesture steps of a frame
// with 128 virtual keys and 10 fingers.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gamepad/gamepad.h"
#include "platform/gamepad/gamepad_mapping.h"
#include "platform/gesture/gesture.h"
#include "platform/input_state.h"
#include "platform/touch_feed.h"
#include "platform/view_input.h"
#include "platform/virtual_keys.h"

namespace {

// Four virtual pads, attached for the length of a benchmark.
struct VirtualPads {
    // The subsystem has to be up before a virtual device can be attached; the device index that
    // each attach returns is what opens the controller.
    VirtualPads() {
        SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
        for (int i = 0; i < 4; ++i) {
            SDL_VirtualJoystickDesc desc{};
            desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
            desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            desc.naxes = SDL_CONTROLLER_AXIS_MAX;
            desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
            desc.name = "Bench Pad";
            const int index = SDL_JoystickAttachVirtualEx(&desc);
            controllers.push_back(SDL_GameControllerOpen(index));
        }
    }
    // Undoes the constructor in reverse: handles are closed while their devices still exist, and
    // the subsystem goes last. Detaching index 0 repeatedly works because the remaining devices
    // move down.
    ~VirtualPads() {
        for (SDL_GameController* c : controllers) SDL_GameControllerClose(c);
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    std::vector<SDL_GameController*> controllers;
};

void BM_GamepadUpdate(benchmark::State& state) {
    VirtualPads pads;
    // The pads are already attached here, and as a local they outlive GamepadQuitM. The update
    // before the loop keeps first-time work out of the timing.
    GamepadInitM();
    GamepadUpdateM();
    for (auto _ : state) {
        GamepadUpdateM();
        benchmark::DoNotOptimize(Gamepad_Get(3)->m_axes.data());
    }
    GamepadQuitM();
}
BENCHMARK(BM_GamepadUpdate);

// The same controls read straight from SDL: 14 buttons and 6 axes a pad.
void BM_GamepadSdlDirect(benchmark::State& state) {
    VirtualPads pads;
    // With events ignored, SDL no longer refreshes controller state from its event loop, so each
    // pass must call SDL_GameControllerUpdate itself.
    SDL_GameControllerEventState(SDL_IGNORE);
    SDL_JoystickEventState(SDL_IGNORE);
    // Each pad fills 17 of its 20 places: the 11 buttons listed below, then the 6 axes.
    float values[4][20];
    for (auto _ : state) {
        SDL_GameControllerUpdate();
        for (size_t p = 0; p < pads.controllers.size(); ++p) {
            SDL_GameController* c = pads.controllers[p];
            int n = 0;
            for (int b : {0, 1, 2, 3, 9, 10, 6, 11, 12, 13, 14}) {
                values[p][n++] = SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(b)) ? 1.0f : 0.0f;
            }
            for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) {
                // Full positive travel, 32767, gives exactly 1; the lowest raw value, -32768,
                // lands just below -1.
                values[p][n++] = SDL_GameControllerGetAxis(c, static_cast<SDL_GameControllerAxis>(a)) / 32767.0f;
            }
        }
        benchmark::DoNotOptimize(values);
    }
}
BENCHMARK(BM_GamepadSdlDirect);

// Builds 2000 mapping lines whose 32-digit ids all differ, since i itself is one of the fields.
// The other varying field wraps at 16 bits: i = 1 gives 1eef, and i = 9 gives 71271 - 65536 =
// 5735, or 1667.
std::string MappingText() {
    std::string text;
    char line[512];
    for (int i = 0; i < 2000; ++i) {
        snprintf(line, sizeof(line),
                 "03000000%04x0000%04x000011010000,Bench Pad %d,a:b0,b:b1,back:b6,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,"
                 "dpup:h0.1,guide:b8,leftshoulder:b4,leftstick:b9,lefttrigger:a2,leftx:a0,lefty:a1,rightshoulder:b5,"
                 "rightstick:b10,righttrigger:a5,rightx:a3,righty:a4,start:b7,x:b2,y:b3,platform:Linux,\n",
                 i & 0xFFFF, (i * 7919) & 0xFFFF, i);
        text += line;
    }
    return text;
}

void BM_MappingParse2000(benchmark::State& state) {
    const std::string text = MappingText();
    // Accepted lines go nowhere, as a back end that takes them at once.
    Gamepad_SetMappingForward([](const char*) {});
    for (auto _ : state) {
        // Emptied inside the timed loop, so every pass parses into an empty table rather than
        // meeting the entries of the pass before.
        SGamepadMapping::ClearAll();
        benchmark::DoNotOptimize(
            SGamepadMapping::CreateFromFileAsString(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    SGamepadMapping::ClearAll();
    Gamepad_SetMappingForward(nullptr);
}
BENCHMARK(BM_MappingParse2000)->Unit(benchmark::kMicrosecond);

void BM_MappingParse2000Sdl(benchmark::State& state) {
    const std::string text = MappingText();
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    for (auto _ : state) {
        // The stream only points into text, which must stay alive while it is read. The 1 passed
        // below makes SDL close the stream, hence a new one each pass.
        SDL_RWops* rw = SDL_RWFromConstMem(text.data(), static_cast<int>(text.size()));
        benchmark::DoNotOptimize(SDL_GameControllerAddMappingsFromRW(rw, 1));
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}
BENCHMARK(BM_MappingParse2000Sdl)->Unit(benchmark::kMicrosecond);

// A frame's input step (latch, 128 virtual keys) and gesture step with ten
// fingers moving on circles.
void BM_InputAndGestureStep(benchmark::State& state) {
    IO_Init();
    IO_FreeVirtualKeys();
    IO_CreateVirtualKeys();
    g_IOInputLinks.virtualKeysUpdate = IO_UpdateVirtualKeys;
    // Lays the keys out in rows of 16 touching 40 by 40 cells: i = 17 sits at (40, 40) with code
    // 'R'. Codes repeat after 26 keys.
    for (int i = 0; i < kVirtualKeySlots; ++i) IO_AddVirtualKey((i % 16) * 40, (i / 16) * 40, 40, 40, 'A' + i % 26);
    Touch_Reset();
    Gesture_Reset();
    int64_t now = 0;
    int frame = 0;
    for (auto _ : state) {
        for (int f = 0; f < 10; ++f) {
            // Fingers sit one radian apart on a circle of radius 200 and advance 0.05 radian a
            // frame, about 10 units of travel.
            const double a = frame * 0.05 + f;
            // Each finger goes down once, in frame 0, and is never lifted; Touch_Reset after the
            // loop clears the contacts.
            Touch_Finger(f, frame == 0 ? TouchPhase::Down : TouchPhase::Move,
                         static_cast<float>(320 + 200 * std::cos(a)), static_cast<float>(240 + 200 * std::sin(a)));
        }
        View_UpdateEvents();
        IO_Update();
        Gesture_Step(now);
        // Simulated time moves by a fixed amount, so the gesture step sees the same intervals
        // however fast the loop runs.
        now += 16667;
        ++frame;
    }
    Gesture_Reset();
    Touch_Reset();
    // The link is cleared before the keys are freed, so it never refers to an updater whose keys
    // are gone.
    g_IOInputLinks.virtualKeysUpdate = nullptr;
    IO_FreeVirtualKeys();
    IO_End();
}
BENCHMARK(BM_InputAndGestureStep);

}  // namespace
