// The engine's own GLSL programs, generated at device start from fixed
// texts in four sets (untextured, textured, normal unlit, normal lit) with a
// variant per fog / alpha-test / light-count combination, and the per-draw
// choice and feeding of the program.
#pragma once
#include <cstdint>

struct SShaderProgram;

enum GRProgramSet { GR_SET_TEXTURED, GR_SET_NORMAL_UNLIT, GR_SET_NORMAL_LIT, GR_SET_UNTEXTURED, GR_SET_COUNT };

void BuildGeneratedPrograms();
void ResetGeneratedPrograms();
// Program-table index of one generated program, -1 while not built.
int GR_GeneratedProgramId(int set, int index);
// The source texts of one variant (memory-manager blocks the caller frees).
void GR_GeneratedProgramSources(int set, int index, char** vertexText, char** fragmentText);

// Usage bits of a vertex format: position 1, colour 2, texture 4, normal 8.
uint32_t GR_FormatUsageBits(int format);
// Light class (0..3) of a light count; the lit program has 1 << class lights.
int GR_LightClass(int lightCount);

// Chooses, makes current and feeds the program for the next draw with the
// format; null when nothing can be drawn.
SShaderProgram* GR_SelectProgram(int format);
void GR_DisableAttribs();

// The locations enabled by the last GR_SelectProgram.
int GR_EnabledAttribCount();
int GR_EnabledAttrib(int i);

struct GRVertexFormatDesc;
// For each of the first count elements of a custom format, the attribute
// location of the program that it feeds (-1: none).
void GR_MatchFormatAttribs(const SShaderProgram* program, const GRVertexFormatDesc* format, int* locations,
                           int count);
