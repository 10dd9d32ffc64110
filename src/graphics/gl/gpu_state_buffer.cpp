// The render states for the remote debugger's replies, kept apart so that
// only its users pull in the binary buffers.
#include "value/buffer/buffer.h"
#include "graphics/gl/gpu_state.h"

int GPUWriteStateToBuffer(const GPUState* state, IBuffer* buffer)
{
    uint8_t words[140];
    int n = GPUWriteStateWords(state, words);
    if (buffer != nullptr) buffer->WriteBytes(words, 4, n);
    return n;
}
