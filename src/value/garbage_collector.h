// The collector's process-wide state and the temporary root stack that code
// building objects in several steps keeps its objects on.
#pragma once
#include <cstdint>

class ZRObjectBase;

// Set from the game data header in object mode; the collector and the root
// stack do nothing while it is clear.
extern bool g_GCEnabled;
// Increased at the start of every collection; new objects take it as their
// mark and creation stamps.
extern uint32_t g_GCCurrentStamp;
// Clear only while every object is released at game end; FreeObject calls
// "dispose" methods only while it is set.
extern bool g_GCFinalisersEnabled;

void GCRoots_Push(ZRObjectBase* obj);
void GCRoots_Pop();
ZRObjectBase* GCRoots_Top();
int32_t GCRoots_Count();
// Told about every object reference stored into a value; records nothing.
void GCNoteReference(ZRObjectBase* top, ZRObjectBase* obj);
