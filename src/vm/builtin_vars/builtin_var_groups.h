// The instance group and the global group of built-in variables: arguments,
// game-wide state and instance state, registered in their fixed order so
// that their names bind to fixed ids.
#pragma once
#include <cstdint>

// Registers the instance rows (the neighbouring instance rows and layer
// last) and the global rows (with the room rows in their places).
void InitInstanceVariables();
void InitGlobalVariables();
// Installs the two groups in the registry; Variable_BuiltIn_Init then
// registers them.
void BuiltinVariables_Install();

// font_texture_page_size: 1024 until game code sets it.
int32_t BuiltinVariables_GetFontTexturePageSize();
// Back to the start values of the state kept here.
void BuiltinVariables_Reset();
