// The gamepad table: up to four pads, each with its current and previous
// button and axis values, its button threshold and its axis dead zone. The
// controller back end (gamepad_sdl.cpp) fills the pads once per frame; the
// gamepad built-ins read them.
#pragma once
#include <cstdint>
#include <vector>

// Bits of the codes handed to the pads.
constexpr int kGamepadAxisAsButton = 0x1000;   // button code: an axis used as a button
constexpr int kGamepadAxisNegative = 0x2000;   // ... in its negative direction
constexpr int kGamepadAxisIgnored = 0x4000;    // ... (no meaning of its own)
constexpr int kGamepadButtonAsAxis = 0x1000;   // axis code: a button used as an axis
constexpr int kGamepadAxisInverted = 0x8000;   // axis code: the value negated

constexpr int kGamepadDeviceIdSize = 512;

class QNGamePad {
public:
    QNGamePad();  // no buttons, no axes
    QNGamePad(int buttonCount, int axisCount);

    static QNGamePad** ms_ppGamePads;
    static int msGamePadCount;
    // Resizes the table (new entries empty); pads beyond a shrunk count are
    // the caller's to delete.
    static void SetGamePadCount(int n);

    void SetDeviceId(const char* text);
    // Posts "gamepad discovered" or "gamepad lost" when the flag changes;
    // a pad not connected reads all zeros.
    void SetConnected(bool connected);
    void Clear();
    void UpdateCounts(int buttonCount, int axisCount);
    // Current values become the previous ones; the given arrays hold at least
    // the pad's button and axis counts.
    void Update(const float* buttons, const float* axes);

    int ButtonCount() const { return m_connected ? m_buttonCount : 0; }
    int AxisCount() const { return m_connected ? m_axisCount : 0; }
    bool ButtonDown(int code) const;
    bool ButtonPressed(int code) const;
    bool ButtonReleased(int code) const;
    float ButtonValue(int code) const;
    // The direction-filtered value of the axis a button code names, read from
    // the current or the previous axes.
    float GetButtonValueFromAxis(int code, bool previous) const;
    float AxisValue(int code) const;
    void SetColour(int colour);
    void SetMotorSpeeds(float left, float right);

    bool m_connected = false;
    int32_t m_buttonCount = 0;
    int32_t m_axisCount = 0;
    std::vector<float> m_previousButtons;
    std::vector<float> m_buttons;
    std::vector<float> m_axes;
    std::vector<float> m_previousAxes;
    float m_buttonThreshold = 0.5f;
    float m_axisDeadZone = 0.0f;
    float m_motorSpeeds[2] = {0.0f, 0.0f};
    char m_deviceId[kGamepadDeviceIdSize] = {};

private:
    bool AxisButtonDown(int code, bool previous) const;
};

// The pad at a table index, or null.
QNGamePad* Gamepad_Get(int index);

// The gamepad layer: fallback mode with four pads of 23 buttons and 4 axes.
void GamepadInitM();
void GamepadUpdateM();  // once per frame, from the input step
void GamepadQuitM();
// Turns a built-in's code into a pad-level code (-1: no such control).
int TranslateGamepadButtonM(int pad, int code);
int TranslateGamepadAxisM(int pad, int code);

// After a game restart: "gamepad discovered" again for every connected pad.
void GamePadRestart();
void ForgetAllGamePads();

// What kind of controller fills an entry: 0 unrecognised, 1 standard
// (21 buttons, no axes), 2 extended (23 buttons, 4 axes).
constexpr int kGamepadSlots = 4;
extern int g_GamepadControllerKind[kGamepadSlots];

// The back end's poll, run by GamepadUpdateM (gamepad_sdl.cpp).
void PollGameControllers();
void GameControllers_Quit();
