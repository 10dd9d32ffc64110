/*
 * Holds the table of pads and answers questions about their buttons and axes from two snapshots,
 * the current and the previous values. GamepadInitM builds the table, GamepadUpdateM runs the back
 * end's poll, and GamepadQuitM takes everything down again. A script's code first goes through the
 * Translate functions, whose result the pad's query methods take. Changes of connection are posted
 * as async events, and GamePadRestart posts them again for a new run.
 */
#include "platform/gamepad/gamepad.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/console.h"
#include "value/async/async_event_maps.h"
#include "value/async/request_context.h"

// The table is allocated by SetGamePadCount, and its pads are created and deleted by GamepadInitM
// and GamepadQuitM. An entry may be null, so loops over the table test it first.
QNGamePad** QNGamePad::ms_ppGamePads = nullptr;
int QNGamePad::msGamePadCount = 0;
int g_GamepadControllerKind[kGamepadSlots] = {};

namespace {

constexpr int kGamepadAsyncSubtype = 75;
constexpr int kFallbackButtons = 23;
constexpr int kFallbackAxes = 4;

// True between GamepadInitM and GamepadQuitM. It makes a second init or quit do nothing and holds
// back the poll while no pads exist.
bool s_fallbackMode = false;

// Bits that name the axis of an axis-as-button code.
int AxisIndexOfButtonCode(int code) {
    return code & ~(kGamepadAxisAsButton | kGamepadAxisNegative | kGamepadAxisIgnored);
}

// A negative deflection comes back positive, so one threshold test serves both directions. With a
// dead zone of 0.2, -0.8 gives 0.8 in the negative direction and 0 in the positive one. A value
// exactly on the dead zone reads 0.
float Filtered(float v, float deadZone, bool negative) {
    if (negative) return v < -deadZone ? std::fabs(v) : 0.0f;
    // Only positive deflections count in the positive direction.
    return v > deadZone ? v : 0.0f;
}

float At(const std::vector<float>& values, int index, int count) {
    return index >= 0 && index < count && static_cast<size_t>(index) < values.size() ? values[index] : 0.0f;
}

// The index is -1 when the pad that changed is not in the table.
void PostConnection(bool connected, int index) {
    const int32_t map = AsyncMap_Create();
    AsyncMap_AddString(map, "event_type", connected ? "gamepad discovered" : "gamepad lost");
    AsyncMap_AddReal(map, "pad_index", index);
    CreateAsyncEventWithDSMap(map, kGamepadAsyncSubtype);
}

}  // namespace

QNGamePad::QNGamePad() = default;

QNGamePad::QNGamePad(int buttonCount, int axisCount)
    : m_buttonCount(buttonCount < 0 ? 0 : buttonCount), m_axisCount(axisCount < 0 ? 0 : axisCount) {
    m_previousButtons.assign(static_cast<size_t>(m_buttonCount), 0.0f);
    m_buttons.assign(static_cast<size_t>(m_buttonCount), 0.0f);
    m_axes.assign(static_cast<size_t>(m_axisCount), 0.0f);
    m_previousAxes.assign(static_cast<size_t>(m_axisCount), 0.0f);
    NullConsole->Output("GAMEPAD: %d axis values (last) at 0x%x\n", m_axisCount,
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_previousAxes.data())));
}

void QNGamePad::SetGamePadCount(int n) {
    ErrorConsole->Output("Attempting to set gamepadcount to %d\n", n);
    if (n < 0 || n == msGamePadCount) return;
    // The trailing () sets the new entries to null. At least one entry is allocated, so the table
    // pointer is valid for a count of 0 too.
    QNGamePad** table = new QNGamePad*[static_cast<size_t>(n > 0 ? n : 1)]();
    for (int i = 0; i < n && i < msGamePadCount; ++i) table[i] = ms_ppGamePads[i];
    delete[] ms_ppGamePads;
    ms_ppGamePads = table;
    msGamePadCount = n;
}

// A null text keeps the earlier id, and a longer one is cut to 511 bytes. The terminator is set by
// hand because strncpy writes none when it cuts.
void QNGamePad::SetDeviceId(const char* text) {
    if (text == nullptr || strncmp(text, m_deviceId, sizeof(m_deviceId)) == 0) return;
    strncpy(m_deviceId, text, sizeof(m_deviceId) - 1);
    m_deviceId[sizeof(m_deviceId) - 1] = '\0';
}

// The event is posted only on a change, but every call with false clears the values. The pad does
// not know its own index, so it is looked up by address in the table.
void QNGamePad::SetConnected(bool connected) {
    const bool changed = connected != m_connected;
    m_connected = connected;
    if (changed) {
        int index = -1;
        for (int i = 0; i < msGamePadCount; ++i) {
            if (ms_ppGamePads[i] == this) index = i;
        }
        PostConnection(connected, index);
    }
    if (!connected) Clear();
}

// The previous values are wiped together with the current ones, so a button held when the pad went
// away is not reported as released.
void QNGamePad::Clear() {
    for (auto* values : {&m_previousButtons, &m_buttons, &m_axes, &m_previousAxes}) {
        std::fill(values->begin(), values->end(), 0.0f);
    }
}

// A negative count leaves that kind of control as it is. Controls that remain keep their values,
// and new ones start at 0. The vectors must stay as long as the counts, since Update copies by
// count.
void QNGamePad::UpdateCounts(int buttonCount, int axisCount) {
    if (buttonCount >= 0 && buttonCount != m_buttonCount) {
        m_buttonCount = buttonCount;
        m_previousButtons.resize(static_cast<size_t>(buttonCount), 0.0f);
        m_buttons.resize(static_cast<size_t>(buttonCount), 0.0f);
    }
    if (axisCount >= 0 && axisCount != m_axisCount) {
        m_axisCount = axisCount;
        m_axes.resize(static_cast<size_t>(axisCount), 0.0f);
        m_previousAxes.resize(static_cast<size_t>(axisCount), 0.0f);
    }
}

// Call it once per frame: a second call with the same values makes both snapshots equal and loses
// the pressed and released edges. A null array keeps the current values, which likewise gives no
// edges.
void QNGamePad::Update(const float* buttons, const float* axes) {
    m_previousButtons = m_buttons;
    if (buttons != nullptr) std::copy(buttons, buttons + m_buttonCount, m_buttons.begin());
    if (m_axisCount > 0) {
        m_previousAxes = m_axes;
        if (axes != nullptr) std::copy(axes, axes + m_axisCount, m_axes.begin());
    }
}

// For example, code 0x3002 is axis 2 used as a button in its negative direction. The dead zone is
// applied here, before any threshold.
float QNGamePad::GetButtonValueFromAxis(int code, bool previous) const {
    const int axis = AxisIndexOfButtonCode(code);
    const float v = At(previous ? m_previousAxes : m_axes, axis, m_axisCount);
    return Filtered(v, m_axisDeadZone, (code & kGamepadAxisNegative) != 0);
}

bool QNGamePad::AxisButtonDown(int code, bool previous) const {
    return GetButtonValueFromAxis(code, previous) >= m_buttonThreshold;
}

// Translation gives -1 for a control the pad lacks, and that code reads as not down. A value equal
// to the threshold counts as down.
bool QNGamePad::ButtonDown(int code) const {
    if (code < 0) return false;
    if ((code & kGamepadAxisAsButton) != 0) return AxisButtonDown(code, false);
    return code < m_buttonCount && At(m_buttons, code, m_buttonCount) >= m_buttonThreshold;
}

// True only in the frame where the value crosses the threshold: from 0.3 to 0.7 with a threshold
// of 0.5 is a press, from 0.6 to 0.7 is not. ButtonReleased tests the opposite crossing.
bool QNGamePad::ButtonPressed(int code) const {
    if (code < 0) return false;
    if ((code & kGamepadAxisAsButton) != 0) return AxisButtonDown(code, false) && !AxisButtonDown(code, true);
    return code < m_buttonCount && At(m_buttons, code, m_buttonCount) >= m_buttonThreshold &&
           At(m_previousButtons, code, m_buttonCount) < m_buttonThreshold;
}

bool QNGamePad::ButtonReleased(int code) const {
    if (code < 0) return false;
    if ((code & kGamepadAxisAsButton) != 0) return AxisButtonDown(code, true) && !AxisButtonDown(code, false);
    return code < m_buttonCount && At(m_buttons, code, m_buttonCount) < m_buttonThreshold &&
           At(m_previousButtons, code, m_buttonCount) >= m_buttonThreshold;
}

float QNGamePad::ButtonValue(int code) const {
    if (code < 0) return 0.0f;
    if ((code & kGamepadAxisAsButton) != 0) return GetButtonValueFromAxis(code, false);
    return At(m_buttons, code, m_buttonCount);
}

float QNGamePad::AxisValue(int code) const {
    if (code < 0) return 0.0f;
    // A button read as an axis gives its raw value, without dead zone or inversion.
    if ((code & kGamepadButtonAsAxis) != 0) return At(m_buttons, code & ~kGamepadButtonAsAxis, m_buttonCount);
    const int index = code & ~kGamepadAxisInverted;
    // A pad without axes, or an index past them, reads 0.
    const float v = At(m_axes, index, m_axisCount);
    const float d = m_axisDeadZone;
    float result;
    if (d <= 0.0f) {
        result = v;
    } else if (std::fabs(v) < d) {
        result = 0.0f;
    } else if (d >= 1.0f) {
        // A dead zone of 1 would make the divisor below zero, so a full deflection is answered
        // directly.
        result = v >= 0.0f ? 1.0f : -1.0f;
    } else {
        // Rescales what lies beyond the dead zone to the full range, so the value does not jump at
        // its edge: with a dead zone of 0.2, 0.2 gives 0, 0.6 gives 0.5 and 1 gives 1.
        result = (v >= 0.0f ? 1.0f : -1.0f) * (std::fabs(v) - d) / (1.0f - d);
    }
    return (code & kGamepadAxisInverted) != 0 ? -result : result;
}

void QNGamePad::SetColour(int) {}

void QNGamePad::SetMotorSpeeds(float left, float right) {
    m_motorSpeeds[0] = left;
    m_motorSpeeds[1] = right;
}

QNGamePad* Gamepad_Get(int index) {
    if (index < 0 || index >= QNGamePad::msGamePadCount) return nullptr;
    return QNGamePad::ms_ppGamePads[index];
}

void GamepadInitM() {
    if (s_fallbackMode) return;
    s_fallbackMode = true;
    // The table has to exist before the loop below stores pads in it.
    QNGamePad::SetGamePadCount(kGamepadSlots);
    NullConsole->Output("GamepadInitM");
    for (int i = 0; i < kGamepadSlots; ++i) {
        delete QNGamePad::ms_ppGamePads[i];
        QNGamePad::ms_ppGamePads[i] = new QNGamePad(kFallbackButtons, kFallbackAxes);
        g_GamepadControllerKind[i] = 0;
    }
}

void GamepadUpdateM() {
    if (s_fallbackMode) PollGameControllers();
}

// The back end is shut down first, while the pads still exist. With the count at 0, Gamepad_Get
// answers null for every index, and GamepadInitM can start afresh.
void GamepadQuitM() {
    if (!s_fallbackMode) return;
    GameControllers_Quit();
    for (int i = 0; i < QNGamePad::msGamePadCount; ++i) {
        delete QNGamePad::ms_ppGamePads[i];
        QNGamePad::ms_ppGamePads[i] = nullptr;
    }
    QNGamePad::msGamePadCount = 0;
    delete[] QNGamePad::ms_ppGamePads;
    QNGamePad::ms_ppGamePads = nullptr;
    for (int& kind : g_GamepadControllerKind) kind = 0;
    s_fallbackMode = false;
    NullConsole->Output("GamepadQuitM\n");
}

namespace {

int KindOf(int pad) { return pad >= 0 && pad < kGamepadSlots ? g_GamepadControllerKind[pad] : 0; }

}  // namespace

// Codes below 0x8000 are taken as pad-level codes already and pass unchanged, negative ones too.
// The named ones map to fixed button numbers: 32771 gives 11 + 2 = 13, and 32783 gives 17 + 2 =
// 19. On an unrecognised controller each named code gives -1.
int TranslateGamepadButtonM(int pad, int code) {
    if (code < 0x8000) return code;
    const int kind = KindOf(pad);
    if (kind == 0) return -1;
    switch (code) {
        case 32769: case 32770: case 32771: case 32772: return 11 + (code - 32769);  // gp_face1..4
        case 32773: return 15;                                                      // gp_shoulderl
        case 32774: return 16;                                                      // gp_shoulderr
        case 32775: return kind == 2 ? 21 : -1;                                     // gp_shoulderlb
        case 32776: return kind == 2 ? 22 : -1;                                     // gp_shoulderrb
        case 32778: return 6;                                                       // gp_start
        case 32781: case 32782: case 32783: case 32784: return 17 + (code - 32781);  // gp_padu..r
        default: return -1;
    }
}

// Only an extended controller has axes: 32787 gives axis 2 there and -1 on the other kinds.
int TranslateGamepadAxisM(int pad, int code) {
    if (code < 0x8000) return code;
    if (KindOf(pad) != 2) return -1;
    if (code >= 32785 && code <= 32788) return code - 32785;  // gp_axislh..gp_axisrv
    return -1;
}

namespace {

// Takes the connection events the ended run has not heard yet out of the
// request list: the new run hears of every connected pad once, below, not
// once from the old run's queue and once more from the restart.
void DropQueuedConnectionEvents() {
    // The user data is cast only after the completion function has matched, because other requests
    // may carry data of another type.
    HttpContext_DropWhere([](const HTTP_REQ_CONTEXT& context) {
        const auto* event = context.m_pComplete == AsyncEventData_Complete
                                ? static_cast<const SAsyncEventData*>(context.m_pUserData)
                                : nullptr;
        // Other system events (an extension's) carry no pad index.
        return event != nullptr && event->subtype == kGamepadAsyncSubtype && AsyncMap_HasKey(event->map, "pad_index");
    });
}

}  // namespace

// The old events must be dropped before the new ones are posted, or the new ones would be removed
// with them.
void GamePadRestart() {
    DropQueuedConnectionEvents();
    for (int i = 0; i < QNGamePad::msGamePadCount; ++i) {
        QNGamePad* pad = QNGamePad::ms_ppGamePads[i];
        if (pad != nullptr && pad->m_connected) PostConnection(true, i);
    }
}

// The pads stay in the table. Those that were connected post "gamepad lost", and the others are
// only cleared.
void ForgetAllGamePads() {
    for (int i = 0; i < QNGamePad::msGamePadCount; ++i) {
        if (QNGamePad::ms_ppGamePads[i] != nullptr) QNGamePad::ms_ppGamePads[i]->SetConnected(false);
    }
}
