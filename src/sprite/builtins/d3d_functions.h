// The 3D group: 3D mode and render switches, the primitive list and shapes,
// projections, world transforms and their stack, 3D models and lights (older
// games only), matrix values, the frustum and the flushes (every game), and
// the matrix stack, gpu_* states and light read-back (newer games only).
#pragma once
#include <cstdint>

#include "value/abi/builtin.h"

// The copy of the lights that the light built-ins keep for read-back.
struct D3DLightCopy {
    float enabled;
    int type;  // 0 directional, 1 point
    float vector[4];
    float colour[4];
};
const D3DLightCopy* D3DLights_Get(int slot);  // null outside 0..7
uint32_t D3DLights_Ambient();
bool D3DLights_LightingOn();

// Registers the group by the game data's newer-format flag.
void InitD3DFunctions(bool newerFormat);
// Forgets the matrix stack, frustum, light copy and models (tests).
void D3DFunctions_ResetForTests();

extern const BuiltinEntry kGpuFunctions[];
extern const int kGpuFunctionCount;
extern const BuiltinEntry kLightReadFunctions[];
extern const int kLightReadFunctionCount;
