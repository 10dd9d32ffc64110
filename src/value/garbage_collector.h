// The collector of script objects: mark from the roots, sweep the object
// table. Also its process-wide state and the temporary root stack that code
// building objects in several steps keeps its objects on.
#pragma once
#include <cstdint>

struct RValue;
class ZRObjectBase;

// Set from the game data header in object mode; the collector and the root
// stack do nothing while it is clear.
extern bool g_GCEnabled;
// Increased at the start of every collection; new objects take it as their
// mark and creation stamps.
extern uint32_t g_GCCurrentStamp;
// The collector's multithreaded mode (debug_event "MultithreadGCOn" and
// "MultithreadGCOff"); off at start. The collector runs on the main thread
// either way.
extern bool g_GCMultithreadedMode;
// Clear only while every object is released at game end; FreeObject calls
// "dispose" methods only while it is set.
extern bool g_GCFinalisersEnabled;

void GCRoots_Push(ZRObjectBase* obj);
void GCRoots_Pop();
ZRObjectBase* GCRoots_Top();
int32_t GCRoots_Count();
// Told about every object reference stored into a value; records nothing.
void GCNoteReference(ZRObjectBase* top, ZRObjectBase* obj);

// One full collection (nothing while the collector is disabled).
void GC_Collect();
// Mark an object, or the object a value holds, and everything reachable from
// it: prototypes, variables, the scope and self of function objects, and the
// elements of arrays at any depth. `bitmap` has one bit per table entry below
// `capacity`.
void MarkObject(ZRObjectBase* obj, uint32_t* bitmap, int32_t capacity);
void MarkValue(RValue* value, uint32_t* bitmap, int32_t capacity);
// Game end: frees every registered object with finalisers off, and forgets
// the global object and scope (nothing while the collector is disabled).
void GC_FreeAllObjects();
// The release at the game's end: GC_FreeAllObjects, then the temporary root
// stack.
void GC_Release();

// Roots kept by subsystems built on top of this layer. Each source marks its
// objects with MarkObject; a source that is not installed marks nothing.
// Sources run in this order, then the temporary root stack, then the
// data-structure pools.
enum GCRootSource : int32_t {
    GC_ROOT_GLOBAL_OBJECT = 0,   // the global object
    GC_ROOT_ROOM_INSTANCES = 1,  // the instances of the current room and of the kept persistent rooms
    GC_ROOT_LAYER_SCRIPT = 2,    // the instance that runs layer scripts
    GC_ROOT_CAMERA_SCRIPT = 3,   // the camera manager's script object
    GC_ROOT_SOURCE_COUNT = 4,
};
using GCRootEnumerator = void (*)(uint32_t* bitmap, int32_t capacity);
void GC_SetRootEnumerator(GCRootSource source, GCRootEnumerator enumerator);

// The script runtime's references to its global object, global scope and
// prototypes and its remembered "length" id are reset through this after
// every object was freed at game end.
using GCFreeAllResetHook = void (*)();
void GC_SetFreeAllResetHook(GCFreeAllResetHook hook);
