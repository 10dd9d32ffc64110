// The threaded loop of VM_Run (vm_loop.cpp).
#pragma once
#include <cstdint>

struct VMExecContext;

// Runs the prepared stream of the context's buffer from its next index until
// the pc reaches the end of the code (a return, an exit, a stop, the end) or
// an exception leaves the run; returns the stack pointer. The context's pc
// must lie inside the code.
uint8_t* VM_RunPrepared(VMExecContext* ctx, uint8_t* sp);
