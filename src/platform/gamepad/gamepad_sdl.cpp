// The controller back end: SDL game controllers fill the four fallback pads
// and take their vibration.
// A pad keeps its entry while its device stays attached, and a new device
// takes the lowest free entry, so player 2's pad never moves into entry 0
// when player 1 unplugs.
#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "platform/gamepad/gamepad.h"
#include "platform/gamepad/gamepad_mapping.h"

namespace {

struct Slot {
    SDL_Joystick* joystick = nullptr;            // every attached device (kind 0 too)
    SDL_GameController* controller = nullptr;    // devices SDL has a mapping for
    SDL_JoystickID id = -1;
    bool startWasDown = false;
    bool upgraded = false;  // became a controller while connected
    bool seen = false;      // the poll has handled this device once
    Uint16 rumble[2] = {0, 0};  // the low and high frequency motors' levels last sent
    Uint32 rumbleSentAt = 0;
};

Slot s_slots[kGamepadSlots];
bool s_started = false;

bool Start() {
    if (s_started) return true;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return false;
    // The poll reads the devices itself; the event queue need not carry them.
    SDL_GameControllerEventState(SDL_IGNORE);
    SDL_JoystickEventState(SDL_IGNORE);
    // SDL's own list takes every accepted linux line, the waiting ones first.
    Gamepad_SetMappingForward([](const char* line) { SDL_GameControllerAddMapping(line); });
    s_started = true;
    return true;
}

void Release(Slot& slot) {
    if (slot.controller != nullptr) {
        SDL_GameControllerClose(slot.controller);
    } else if (slot.joystick != nullptr) {
        SDL_JoystickClose(slot.joystick);
    }
    slot = Slot{};
}

bool Occupied(SDL_JoystickID id) {
    return std::any_of(std::begin(s_slots), std::end(s_slots), [id](const Slot& s) { return s.joystick != nullptr && s.id == id; });
}

// A plain joystick that a mapping added later now describes becomes a
// controller in the same entry.
void Upgrade(int deviceIndex, SDL_JoystickID id) {
    for (Slot& slot : s_slots) {
        if (slot.joystick == nullptr || slot.id != id || slot.controller != nullptr) continue;
        if (!SDL_IsGameController(deviceIndex)) return;
        SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
        if (controller == nullptr) return;
        SDL_JoystickClose(slot.joystick);
        slot.controller = controller;
        slot.joystick = SDL_GameControllerGetJoystick(controller);
        slot.upgraded = true;
        return;
    }
}

void Attach(int deviceIndex) {
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    if (id < 0) return;
    if (Occupied(id)) {
        Upgrade(deviceIndex, id);
        return;
    }
    for (Slot& slot : s_slots) {
        if (slot.joystick != nullptr) continue;
        if (SDL_IsGameController(deviceIndex)) {
            slot.controller = SDL_GameControllerOpen(deviceIndex);
            if (slot.controller != nullptr) slot.joystick = SDL_GameControllerGetJoystick(slot.controller);
        } else {
            slot.joystick = SDL_JoystickOpen(deviceIndex);
        }
        if (slot.joystick != nullptr) slot.id = id;
        return;
    }
}

float Pressed(SDL_GameController* c, SDL_GameControllerButton b) {
    return SDL_GameControllerGetButton(c, b) != 0 ? 1.0f : 0.0f;
}

float Axis(SDL_GameController* c, SDL_GameControllerAxis a) {
    const float v = static_cast<float>(SDL_GameControllerGetAxis(c, a)) / 32767.0f;
    return std::clamp(v, -1.0f, 1.0f);
}

// The 23 buttons and 4 axes of an extended pad. SDL reports the sticks'
// y with down positive already.
void Fill(Slot& slot, float* buttons, float* axes) {
    SDL_GameController* c = slot.controller;
    static const SDL_GameControllerButton kFace[] = {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B,
                                                     SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_Y};
    static const SDL_GameControllerButton kShoulders[] = {SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
                                                          SDL_CONTROLLER_BUTTON_RIGHTSHOULDER};
    static const SDL_GameControllerButton kPad[] = {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                                                    SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT};
    for (int i = 0; i < 4; ++i) buttons[0 + i] = buttons[11 + i] = Pressed(c, kFace[i]);
    for (int i = 0; i < 2; ++i) buttons[4 + i] = buttons[15 + i] = Pressed(c, kShoulders[i]);
    for (int i = 0; i < 4; ++i) buttons[7 + i] = buttons[17 + i] = Pressed(c, kPad[i]);
    // Start reads as pressed in the one frame that sees it go down.
    const bool start = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_START) != 0;
    buttons[6] = start && !slot.startWasDown ? 1.0f : 0.0f;
    slot.startWasDown = start;
    buttons[21] = std::max(0.0f, Axis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    buttons[22] = std::max(0.0f, Axis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    axes[0] = Axis(c, SDL_CONTROLLER_AXIS_LEFTX);
    axes[1] = Axis(c, SDL_CONTROLLER_AXIS_LEFTY);
    axes[2] = Axis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    axes[3] = Axis(c, SDL_CONTROLLER_AXIS_RIGHTY);
}

// A motor's level from the game's speed: 0 to 1 over the device's range,
// NaN and below 0 still, above 1 full.
Uint16 MotorLevel(float speed) {
    if (!(speed > 0.0f)) return 0;
    if (speed >= 1.0f) return 0xFFFF;
    return static_cast<Uint16>(std::lround(speed * 65535.0f));
}

// The game's vibration goes to the device when its speeds change (the left
// motor is the low-frequency one). SDL ends an effect after at most about a
// minute, so a lasting one is sent again well before that.
constexpr Uint32 kRumbleMs = 0xFFFF;
constexpr Uint32 kRumbleRenewMs = 30000;
void Vibrate(Slot& slot, const QNGamePad& pad) {
    const Uint16 low = MotorLevel(pad.m_motorSpeeds[0]);
    const Uint16 high = MotorLevel(pad.m_motorSpeeds[1]);
    const bool on = low != 0 || high != 0;
    const Uint32 now = SDL_GetTicks();
    const bool changed = low != slot.rumble[0] || high != slot.rumble[1];
    if (!changed && !(on && now - slot.rumbleSentAt >= kRumbleRenewMs)) return;
    SDL_JoystickRumble(slot.joystick, low, high, on ? kRumbleMs : 0);
    slot.rumble[0] = low;
    slot.rumble[1] = high;
    slot.rumbleSentAt = now;
}

}  // namespace

void PollGameControllers() {
    if (!Start()) return;
    SDL_GameControllerUpdate();
    for (Slot& slot : s_slots) {
        if (slot.joystick != nullptr && !SDL_JoystickGetAttached(slot.joystick)) Release(slot);
    }
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i) Attach(i);

    for (int i = 0; i < kGamepadSlots && i < QNGamePad::msGamePadCount; ++i) {
        QNGamePad* pad = QNGamePad::ms_ppGamePads[i];
        if (pad == nullptr) continue;
        Slot& slot = s_slots[i];
        if (slot.joystick == nullptr) {
            g_GamepadControllerKind[i] = 0;
            if (pad->m_connected) {
                pad->SetDeviceId("");
                pad->SetConnected(false);
            }
            continue;
        }
        // A device that took the entry of one that left since the last poll
        // (a waiting fifth pad, a swap while the game was not stepping): the
        // game hears the old one lost, and nothing of it stays held, before
        // the new one is found.
        if (!slot.seen && pad->m_connected) {
            pad->SetDeviceId("");
            pad->SetConnected(false);
        }
        slot.seen = true;
        Vibrate(slot, *pad);
        if (slot.controller == nullptr) {
            g_GamepadControllerKind[i] = 0;
            if (!pad->m_connected) {
                pad->SetDeviceId("Unrecognised Controller");
                pad->SetConnected(true);
            }
            continue;
        }
        g_GamepadControllerKind[i] = 2;
        pad->UpdateCounts(23, 4);
        if (!pad->m_connected || slot.upgraded) {
            const char* name = SDL_JoystickName(slot.joystick);
            pad->SetDeviceId(name != nullptr ? name : "");
            pad->SetConnected(true);
            slot.upgraded = false;
        }
        float buttons[23] = {};
        float axes[4] = {};
        Fill(slot, buttons, axes);
        pad->Update(buttons, axes);
    }
}

void GameControllers_Quit() {
    for (Slot& slot : s_slots) {
        if (slot.joystick != nullptr) Release(slot);
    }
    if (s_started) {
        Gamepad_SetMappingForward(nullptr);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    s_started = false;
}
