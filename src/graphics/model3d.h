// 3D models: numbered lists of drawing commands (primitive begin and end,
// eight kinds of vertex, six shapes), saved and loaded as text, and drawn
// through one graphics recording per texture.
#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "graphics/graphics_recorder.h"

class IBuffer;

struct SModelCommand {
    int32_t code;
    uint32_t slots[10];  // float bits, or int32 for colours, closed flags and steps
};

// Whether slot i (0-based) of a command with the code holds an int32.
bool Model_SlotIsInt(int32_t code, int slot);

class CD3DModel {
public:
    std::vector<SModelCommand> commands;
    std::list<std::unique_ptr<GraphicsRecording>> recordings;

    void Clear();
    void AddCommand(int32_t code, const double* values, int count);
    // The model text; false (model left empty) when the data is empty or its
    // first line is not "100".
    bool LoadFromText(const char* data, size_t length);
    bool LoadFromFile(const char* path);
    bool LoadFromBuffer(IBuffer* buffer);
    // The text as written to a file ("%10.4f" fields) or to a buffer.
    std::string FileText() const;
    bool SaveToFile(const char* path) const;
    bool SaveToBuffer(IBuffer* buffer) const;
    void Draw(int64_t texture, float x, float y, float z);
};

int32_t Model_Create();
void Model_Destroy(int32_t id);
CD3DModel* Model_Get(int32_t id);
void Model_FreeAll();
