// Graphics recordings: 3D primitives captured instead of drawn, with strips
// and fans unrolled into plain lists, then drawn again and again (triangles
// from OpenGL buffer objects, lines and points through the vertex batch).
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "graphics/gl/vertex_batch.h"

struct GLTexture;

struct GraphicsRecording {
    uint32_t colourTag = 0;  // bit 0 set: never recoloured
    int64_t key = -1;        // texture key of the 3D model
    GLTexture* texture = nullptr;
    std::vector<GRVertex36> triangles;
    std::vector<GRVertex36> lines;
    std::vector<GRVertex36> points;
    // The triangles in buffer objects: {name, vertex count}; empty until the
    // first draw after filling or recolouring.
    std::vector<std::pair<uint32_t, int>> buffers;
};

// Most vertices one buffer object of a recording holds.
constexpr int GR_RECORDING_PIECE = 999999;

void GraphicsRecorder_Add(GraphicsRecording* recording, int kind, int count, const GRVertex36* vertices);
void GraphicsRecorder_Recolour(GraphicsRecording* recording, uint32_t colour);
void GraphicsRecorder_Draw(GraphicsRecording* recording, float x, float y, float z);
void GraphicsRecorder_Free(GraphicsRecording* recording);
