// A buffer of bytecode words (or of line records) with the tables that the
// interpreter builds before its first run. The code usually points into the
// loaded game data or the debug side file and is then not owned.
#pragma once
#include <cstdint>

class VMBuffer {
public:
    VMBuffer() = default;
    virtual ~VMBuffer();
    VMBuffer(const VMBuffer&) = delete;
    VMBuffer& operator=(const VMBuffer&) = delete;

    int32_t m_size = 0;         // bytes of code
    uint16_t m_numLocals = 0;   // local variable count of the code entry
    uint16_t m_args = 0;        // bits 0-12 argument count, 13-15 flags
    uint8_t* m_pBuffer = nullptr;
    // Built by the interpreter's preparation: one handler per instruction
    // plus a terminating null, and one instruction index per code word plus
    // one. Both are memory-manager blocks owned by the buffer.
    void** m_pHandlers = nullptr;
    int32_t* m_pOffsetMap = nullptr;
    // The prepared instruction stream of the threaded loop (vm_prepared.h),
    // a memory-manager block built with the handlers.
    void* m_pPrepared = nullptr;
    // The code block is freed with the buffer only when the buffer made it;
    // views into loaded files never free what they point at.
    bool m_ownsCode = false;
};

// Changes whenever a buffer's prepared tables are built, rebuilt or freed and
// whenever a script's code object is bound, replaced or freed: what a call
// site keeps of its callee is valid only while this holds the value it was
// kept with. Never 0, so a cleared record keeps nothing.
inline uint64_t g_VMCodeGeneration = 1;
inline void VMCode_Changed() { ++g_VMCodeGeneration; }
