// The text, sprite and background drawing built-ins and the direct entries
// that compiled game code calls.
#pragma once
#include <cstddef>
#include <cstdint>

class CInstance;
struct RValue;

void InitTextFunctions();
void InitSpriteDrawFunctions();
void InitBackgroundDrawFunctions();

// A new memory-manager text of the value's printed form.
char* ValueToNewText(const RValue* value, size_t startSize);

void SetFontDirect(int font);
void SetHalignDirect(int value);
void SetValignDirect(int value);
void DrawSelfDirect(CInstance* instance);
void DrawSpriteDirect(CInstance* instance, int sprite, int subimage, float x, float y);
// The instance whose own sprite is being drawn (draw_self), or null.
CInstance* DrawingInstance();
