// Sounds made at run time: buffer sounds, play queues and streams, and
// recording from the capture device.
#pragma once
#include <cstdint>

int32_t Audio_CreateBufferSound(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels);
int32_t Audio_FreeBufferSound(int32_t id);
int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels);
int32_t Audio_QueueSound(int32_t queue, int32_t buffer, int32_t offset, int32_t length);
int32_t Audio_FreePlayQueue(int32_t id);
struct CAudioVoice;
void Audio_ProcessQueueBuffers(CAudioVoice* voice, int32_t queueId, bool shutdown);
void Audio_TickPlayQueues();
int32_t Audio_EnumerateRecorders();
int32_t Audio_GetRecorderInfo(int32_t device);
int32_t Audio_StartRecording(int32_t device);
int32_t Audio_StopRecording(int32_t recorder);
void Audio_TickRecorders();
void Audio_StopAllRecorders();
int32_t Audio_CreateStream(const char* name);
int32_t Audio_DestroyStream(int32_t id);
// The streamed player's deferred deletion of destroyed streams.
void Audio_CollectDestroyedStreams();
