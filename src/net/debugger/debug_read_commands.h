// What the debugger link writes for the requests that ask for data: the game
// structure, the debug info, and the read commands (frame status, instances,
// objects, watches, state, arrays, data structures, buffers, pixels, batch),
// with the compiled expressions of watches and breakpoint conditions.
#pragma once
#include <cstdint>

class DebugRequestReader;
class IBuffer;
class zrSocket;
struct RValue;

void Debug_SendGameStructure(zrSocket* socket, IBuffer* reply);
void Debug_SendZRDebug(zrSocket* socket, IBuffer* reply);
// Answers a read command (a batch of them for 19) and sends the reply.
void Debug_ReplyReadCommand(uint32_t command, zrSocket* socket, IBuffer* reply, const uint8_t* request,
                            int32_t length);
// One read command's data; an unknown command writes nothing.
void Debug_ReadCommand(uint32_t command, IBuffer* reply, DebugRequestReader& request);

// A compiled expression read from the request, patched and evaluated; the
// value goes to `result` ("Unable to evaluate" after an error or for an
// expression that cannot be read or patched safely).
void Debug_EvaluateCode(DebugRequestReader& request, RValue* result);
// The breakpoint condition's evaluation: the result as a real.
double Debug_EvaluateCondition(const uint8_t* bytes, int32_t length);

// The sent-variables table of the game-structure reply.
bool Debug_MarkSent(int32_t id);
void Debug_ResetSentTable();

// The ids the link hands out for objects and arrays: a later request may
// name only what a reply of this link showed and what is still alive.
uint64_t Debug_ArrayId(void* array);
void Debug_ForgetHandedOut();
// Pixels are read only on the thread that called this (the main thread).
void Debug_NoteMainThread();
// The memory figure of the frame-status and state replies.
uint32_t Debug_MemoryFigure(IBuffer* reply);
