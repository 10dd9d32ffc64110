// The interpreter and game state as the debugger reads it: values, variables
// of objects, instances and globals, the call stack, the frame status, the
// data-structure counts, the instance list and the graphics state. Every
// number goes through the reply buffer's writes (little-endian; the link's
// buffers have alignment 1, so fields follow each other without padding).
#pragma once
#include <cstdint>

class CInstance;
class IBuffer;
class ZRObjectBase;
struct RValue;
struct VMExecContext;

void VMDebug_WriteRValue(const RValue* value, IBuffer* buffer);
void VMDebug_WriteObjectVariables(IBuffer* buffer, ZRObjectBase* object, bool wanted);
void VMDebug_WriteInstanceVariables(IBuffer* buffer, ZRObjectBase* object, bool wanted, int32_t idOffset);
// A script object for the objects request: its variables.
void VMDebug_WriteObject(IBuffer* buffer, ZRObjectBase* object, bool contents);
void VMDebug_WriteGlobals(IBuffer* buffer, bool wanted);
void VMDebug_WriteDsCounts(IBuffer* buffer);
void VMDebug_WriteInstanceList(IBuffer* buffer, bool wanted);
void VMDebug_WriteGameState(IBuffer* buffer, int32_t flags);
void VMDebug_WriteGraphicsState(IBuffer* buffer, bool wanted);
void VMDebug_WriteInstance(IBuffer* buffer, CInstance* instance);
void VMDebug_WriteCallStack(IBuffer* buffer, VMExecContext* context, bool wanted);
void VMDebug_WriteFrameStatus(IBuffer* buffer, int32_t flags);
// The state reply's body: while running the game state; while stopped the
// frame status (with the output, the pending error) and the surface ids.
void VMDebug_WriteRunningState(IBuffer* buffer, int32_t flags);
void VMDebug_WriteStoppedState(IBuffer* buffer, int32_t flags);

// The physics block of an instance record: 18 values from the instance's
// physics body, or 18 zeros without one.
void VMDebug_WritePhysicsBlock(IBuffer* buffer, CInstance* instance);
