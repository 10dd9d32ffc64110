/*
 * Checks that a frame of input can be written as a fixed-size record and later played back to give
 * the same state. One test pins the byte layout; the others run live frames through the view and
 * IO_Update, with the files chosen by IO_SetRecordFile and IO_SetPlaybackFile. Those paths take
 * effect at IO_Init, so each test sets them and then calls it again after the fixture's own call.
 * The input state is global, and CurrentRecord encodes it so that whole frames can be compared as
 * bytes.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "input_fixture.h"

namespace {

// The process id keeps test runs going on at the same time from using each other's files.
std::string TempPath(const char* name) {
    return std::string(::testing::TempDir()) + name + "_" + std::to_string(getpid());
}

// Gives -1 for a file that cannot be opened, which tells a file that was not created from an empty
// one with size 0.
long FileSize(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return -1;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fclose(f);
    return size;
}

std::vector<uint8_t> CurrentRecord() {
    std::vector<uint8_t> r(kIORecordSize);
    IO_EncodeFrameRecord(g_IOFrame, g_IOPending, r.data());
    return r;
}

// Live input over a few frames: keys, typing, buttons, wheel, movement.
void LiveFrame(int i) {
    // Frames from 4 on bring no new events, so the recording also covers steps in which held keys
    // merely carry over.
    switch (i) {
        case 0:
            View_KeyDown(65);
            View_TypeCharacter('a');
            View_UpdateMousePos(10, 20, 640, 480, 640, 480);
            break;
        case 1:
            View_MouseDown(1, false);
            View_ScrollWheel(1);
            break;
        case 2:
            View_KeyUp(65);
            View_KeyDown(39);
            View_UpdateMousePos(300, 200, 640, 480, 640, 480);
            break;
        case 3:
            View_MouseUp(1);
            View_TypeCharacter('b');
            // Sets the button state directly instead of through a view event, so the recording has
            // to cover that way in as well.
            IO_SetMouseButton(2, 0);
            break;
        default:
            break;
    }
}

}  // namespace

TEST_F(InputTest, RecordLayout) {
    // The two bytes differ so that their order shows: the low byte 0x34 is at offset 0 and 0x12 at
    // offset 1.
    g_IOFrame.lastChar = 0x1234;
    g_IOFrame.keyboardString[0] = 'h';
    g_IOFrame.keyboardString[1024] = 0xBEEF;
    g_IOFrame.lastKey = 0x01020304;
    g_IOFrame.currentKey = -2;
    g_IOFrame.keysHeld[0] = 1;
    g_IOFrame.keysReleased[255] = 2;
    g_IOFrame.keysPressed[1] = 3;
    g_IOFrame.lastMouseButton[9] = 7;
    g_IOFrame.currentMouseButton[0] = 5;
    g_IOFrame.mouseHeld[1][2] = 4;
    g_IOFrame.mouseReleased[0][0] = 5;
    g_IOFrame.mousePressed[9][2] = 6;
    g_IOFrame.wheelUp[3] = 1;
    g_IOFrame.wheelDown[9] = 1;
    g_IOPending.rawMouseX = -5;
    g_IOPending.rawMouseY = 0x7F000001;
    std::vector<uint8_t> r = CurrentRecord();
    // Offsets follow from the field sizes. The string starts at 2 with two bytes a character, so
    // element 1024 is at 2 + 2048 = 2050. Mouse state has three buttons a device, so
    // mouseHeld[1][2] is at 2908 + 5. The raw position -5 is stored as 0xFB followed by 0xFF
    // bytes.
    struct {
        size_t offset;
        uint8_t byte;
    } bytes[] = {
        {0, 0x34},    {1, 0x12},    {2, 'h'},     {2050, 0xEF}, {2051, 0xBE}, {2052, 0x04}, {2055, 0x01},
        {2056, 0xFE}, {2059, 0xFF}, {2060, 1},    {2316 + 255, 2}, {2572 + 1, 3}, {2828 + 36, 7},
        {2868, 5},    {2908 + 5, 4}, {2938, 5},   {2968 + 29, 6}, {2998 + 3, 1}, {3008 + 9, 1},
        {3018, 0},    {3025, 0},    {3026, 0xFB}, {3029, 0xFF}, {3030, 0x01}, {3033, 0x7F},
    };
    for (auto b : bytes) EXPECT_EQ(r[b.offset], b.byte) << "offset " << b.offset;

    IOFrameInput frame{};
    IOPendingInput pending{};
    IO_DecodeFrameRecord(r.data(), &frame, &pending);
    EXPECT_EQ(frame.keyboardString[1024], 0) << "a record's string always ends";
    // Decoding has put a terminator over the last character, so it is restored before encoding
    // again; otherwise those two bytes would differ from the first record.
    frame.keyboardString[1024] = 0xBEEF;
    std::vector<uint8_t> again(kIORecordSize);
    IO_EncodeFrameRecord(frame, pending, again.data());
    EXPECT_EQ(again, r);
    EXPECT_EQ(frame.mouseX[0], -5);
}

TEST_F(InputTest, RecordThenPlayBackTheSameFrames) {
    const std::string path = TempPath("recording");
    IO_SetRecordFile(path.c_str());
    IO_Init();
    std::vector<std::vector<uint8_t>> seen;
    const int frames = 6;
    for (int i = 0; i < frames; ++i) {
        LiveFrame(i);
        Frame();
        seen.push_back(CurrentRecord());
    }
    // Ends the recording before the size is read, so that all frames are in the file: one record
    // each, idle frames included.
    IO_End();
    EXPECT_EQ(FileSize(path), static_cast<long>(kIORecordSize) * frames);

    // Playback from a fresh state, with live input that must be ignored.
    IO_ResetRecordingOptions();
    // Clears what the live run left behind, so that matching records can come just from the file.
    memset(&g_IOPending, 0, sizeof(g_IOPending));
    memset(&g_IOFrame, 0, sizeof(g_IOFrame));
    IO_SetPlaybackFile(path.c_str());
    IO_Init();
    for (int i = 0; i < frames; ++i) {
        // Key 90 is not part of the recording, so if live input leaked in, the comparison below
        // would fail.
        View_KeyDown(90);
        Frame();
        EXPECT_EQ(CurrentRecord(), seen[i]) << "frame " << i;
    }
    EXPECT_TRUE(IO_KeyDown(39));
    EXPECT_FALSE(IO_KeyDown(90));

    // Past the end: held state stays, per-frame flags are cleared, live input
    // does not resume.
    Frame();
    // Key 39 went down in frame 2 and was not released, and the mouse was last moved to 300 in
    // that same frame, so both outlast the file.
    EXPECT_TRUE(IO_KeyDown(39));
    EXPECT_FALSE(IO_KeyPressed(39));
    EXPECT_FALSE(IO_KeyDown(90));
    EXPECT_EQ(IO_GetMouseX(0), 300);
    IO_End();
    remove(path.c_str());
}

TEST_F(InputTest, PlaybackTakesPrecedence) {
    const std::string recordPath = TempPath("rec_a");
    const std::string playPath = TempPath("play_b");
    // A file left by an earlier run would defeat the later check that none was created.
    remove(recordPath.c_str());
    // A one-frame recording with key 70 held.
    FILE* f = fopen(playPath.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    IOFrameInput frame{};
    frame.keysHeld[70] = 1;
    std::vector<uint8_t> r(kIORecordSize);
    IO_EncodeFrameRecord(frame, g_IOPending, r.data());
    fwrite(r.data(), 1, r.size(), f);
    // A cut-off second record is not applied.
    fwrite(r.data(), 1, 100, f);
    fclose(f);

    IO_SetRecordFile(recordPath.c_str());
    IO_SetPlaybackFile(playPath.c_str());
    IO_Init();
    EXPECT_TRUE(IO_IsPlayingBack());
    EXPECT_FALSE(IO_IsRecording());
    Frame();
    EXPECT_TRUE(IO_KeyDown(70));
    // This step meets the record of just 100 bytes, so key 70 is still held from the first one.
    Frame();
    EXPECT_TRUE(IO_KeyDown(70));
    IO_End();
    EXPECT_EQ(FileSize(recordPath), -1) << "the recording file is not created";
    remove(playPath.c_str());
}

// (each says so on standard error, naming the file)
TEST_F(InputTest, PlaybackOfAMissingFileGivesNoInput) {
    IO_SetPlaybackFile(TempPath("missing").c_str());
    testing::internal::CaptureStderr();
    // The message is written during IO_Init, so the capture has to start before it.
    IO_Init();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "runner: the -playback file \"" + TempPath("missing") +
                  "\" cannot be read (No such file or directory): the game gets no keyboard or mouse input\n");
    View_KeyDown(65);
    View_MouseDown(1, false);
    // An unreadable playback file does not fall back to live input: the key and button given here
    // stay up.
    Frame();
    EXPECT_FALSE(IO_KeyDown(65));
    EXPECT_FALSE(IO_MouseButtonDown(1, 0));
}

TEST_F(InputTest, RecordingToAnUnwritablePathWritesNothing) {
    IO_SetRecordFile("/nonexistent-dir/recording");
    testing::internal::CaptureStderr();
    IO_Init();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "runner: the -record file \"/nonexistent-dir/recording\" cannot be written (No such file or directory): "
              "nothing is recorded\n");
    // A failed recording, unlike a failed playback, leaves the keyboard and mouse working.
    View_KeyDown(65);
    Frame();
    EXPECT_TRUE(IO_KeyDown(65)) << "live input goes on";
}
