/*
 * Keeps the frame pacing choice in one shared engine flag, which the setter writes and the getter
 * turns back into the script's 0 or 1.
 */
#include "sprite/builtins/display_timing_builtins.h"

#include "platform/engine_state.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

void F_DisplaySetTimingMethod(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    const int32_t method = RValue_ToInt32(&args[0]);
    // Any other number, such as 2, passes both tests and leaves the flag as it was.
    if (method == 0) g_EngineFlags.sleepTiming = true;
    if (method == 1) g_EngineFlags.sleepTiming = false;
}

void F_DisplayGetTimingMethod(RValue& result, CInstance*, CInstance*, int, RValue*) {
    result = RValue_Real(g_EngineFlags.sleepTiming ? 0.0 : 1.0);
}
