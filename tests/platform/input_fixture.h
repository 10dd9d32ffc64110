// A clean keyboard and mouse state for each test, and one frame's input step
// as the state machine runs it (the view's latch of its events, then the
// step's input phase).
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "platform/input_recording.h"
#include "platform/input_state.h"
#include "platform/view_input.h"

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        IO_ResetRecordingOptions();
        View_MouseUp(1);
        View_MouseUp(2);
        memset(&g_IOPending, 0, sizeof(g_IOPending));
        memset(&g_IOFrame, 0, sizeof(g_IOFrame));
        View_UpdateEvents();
        IO_Init();
    }
    void TearDown() override {
        IO_End();
        IO_ResetRecordingOptions();
    }
    static void Frame() {
        View_UpdateEvents();
        IO_Update();
    }
};
