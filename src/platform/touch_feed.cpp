/*
 * Turns finger events into the state of mouse devices. Touch_Finger binds a finger id to a device
 * slot and keeps that binding until the finger lifts. Device 0 goes straight into the pending
 * input through the view's mouse handlers, while the other devices are only noted in static
 * arrays. Touch_LatchDevices later compares those arrays with the frame input to work out presses
 * and releases.
 */
#include "platform/touch_feed.h"

#include <cmath>
#include <climits>

#include "platform/input_state.h"
#include "platform/view_input.h"

namespace {

struct Finger {
    bool active = false;
    int64_t id = 0;
};

Finger s_fingers[kIOMouseDevices];
// Devices 1 to 9 as the events left them.
bool s_down[kIOMouseDevices];
int32_t s_x[kIOMouseDevices];
int32_t s_y[kIOMouseDevices];

int32_t Pixel(float v) {
    // Infinities give 0 as well as NaN; only finite values are clamped to the ends of the range.
    if (!std::isfinite(v)) return 0;
    if (v >= static_cast<float>(INT32_MAX)) return INT32_MAX;
    if (v <= static_cast<float>(INT32_MIN)) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int DeviceOf(int64_t id) {
    for (int d = 0; d < kIOMouseDevices; ++d) {
        if (s_fingers[d].active && s_fingers[d].id == id) return d;
    }
    return -1;
}

}  // namespace

void Touch_Finger(int64_t fingerId, TouchPhase phase, float x, float y) {
    int device = DeviceOf(fingerId);
    if (device < 0) {
        // Only a press may claim a device, so a move or lift of a finger that holds none is
        // dropped.
        if (phase != TouchPhase::Down) return;
        for (int d = 0; d < kIOMouseDevices && device < 0; ++d) {
            if (!s_fingers[d].active) device = d;
        }
        if (device < 0) return;  // ten fingers already down
        s_fingers[device] = Finger{true, fingerId};
    }
    const int32_t px = Pixel(x), py = Pixel(y);
    if (device == 0) {
        g_IOPending.rawMouseX = px;
        g_IOPending.rawMouseY = py;
        if (phase == TouchPhase::Down) View_MouseDown(1, false);
        if (phase == TouchPhase::Up) View_MouseUp(1);
    } else {
        s_x[device] = px;
        s_y[device] = py;
        s_down[device] = phase != TouchPhase::Up;
    }
    // The slot is freed last, while s_x and s_y keep the lift position for the next latch to
    // report.
    if (phase == TouchPhase::Up) s_fingers[device].active = false;
}

void Touch_LatchDevices() {
    IOFrameInput& f = g_IOFrame;
    for (int d = 1; d < kIOMouseDevices; ++d) {
        // The held flag left in the frame input serves as the previous state.
        const bool was = f.mouseHeld[d][0] != 0;
        f.mouseHeld[d][0] = s_down[d] ? 1 : 0;
        if (s_down[d] && !was) f.mousePressed[d][0] = 1;
        if (!s_down[d] && was) f.mouseReleased[d][0] = 1;
        if (s_down[d] || was) {
            f.mouseX[d] = s_x[d];
            f.mouseY[d] = s_y[d];
        }
    }
}

void Touch_Reset() {
    for (int d = 0; d < kIOMouseDevices; ++d) {
        s_fingers[d] = Finger{};
        s_down[d] = false;
        s_x[d] = s_y[d] = 0;
    }
}
