// Recording the input each frame saw into a file ("-record") and replaying it
// ("-playback"): one fixed-size little-endian record per frame, no header.
#pragma once
#include <cstddef>
#include <cstdint>

struct IOFrameInput;
struct IOPendingInput;

constexpr size_t kIORecordSize = 3034;

// Set by the command-line parser. Playback takes precedence when both are
// given; each option keeps its own file name.
void IO_SetRecordFile(const char* path);
void IO_SetPlaybackFile(const char* path);
// Forgets both options and closes any open stream (tests run several command
// lines in one process).
void IO_ResetRecordingOptions();
bool IO_IsRecording();
bool IO_IsPlayingBack();

// Opens the stream for the options in force (inside IO_Init) and closes it
// (inside IO_End).
void IO_OpenRecordingStream();
void IO_CloseRecordingStream();

// One record of the frame input (and the pending raw mouse position) to the
// stream, or from it. Playback applies only complete records; after the last
// one the frame keeps what it had.
void IO_RecordFrame();
void IO_PlaybackFrame();

// The record layout itself.
void IO_EncodeFrameRecord(const IOFrameInput& frame, const IOPendingInput& pending, uint8_t* out);
void IO_DecodeFrameRecord(const uint8_t* data, IOFrameInput* frame, IOPendingInput* pending);
