// display_set_timing_method and display_get_timing_method: how the main loop
// paces frames (0: by sleeping only, 1: by counting vertical blanks).
#pragma once

class CInstance;
struct RValue;

void F_DisplaySetTimingMethod(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DisplayGetTimingMethod(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
