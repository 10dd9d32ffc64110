/*
 * Connects the highscore table to game code: each built-in decodes its arguments and passes them
 * to the table, the display texts or the window settings. The settings and texts are shared
 * globals, so a value set by one call stays for later ones. InitHighscoreFunctions registers the
 * names, and DrawHighscore draws the table as text straight from its entries.
 */
#include "builtins/misc/highscore_builtins.h"

#include <cstdio>

#include "builtins/misc/highscore.h"
#include "platform/input_state.h"
#include "sprite/text.h"
#include "value/abi/builtin.h"
#include "value/abi/builtin_result.h"
#include "value/abi/function_registry.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"
#include "vm/builtin_vars/builtin_var_links.h"

HighscoreWindowSettings g_HighscoreWindow;

namespace {

// self, other and the argument count stay unnamed because no body uses them. A body that ignores
// result or args casts it to void to avoid the unused-parameter warning.
#define HS_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int, RValue* args)

RefString* NewText(const char* text) {
    RValue v{};
    v.kind = KIND_UNDEFINED;
    RValue_MakeString(&v, text != nullptr ? text : "");
    return v.pRefString;
}

// The new string is built before the old one is released, so text may point into the old one. A
// null text is stored as an empty string.
void Replace(RefString** slot, const char* text) {
    RefString* old = *slot;
    *slot = NewText(text);
    if (old != nullptr) RefStringRelease(old);
}

HS_BUILTIN(F_HighscoreShow) {
    (void)result;
    HighscoreShow(ZRGetInt32(args, 0));
    IO_Clear();
}

// args[0] is left for F_HighscoreShow, which reads it from the same array; args[1] to args[6] are
// stored first. The back colour is not among them and keeps its value.
HS_BUILTIN(F_HighscoreShowExt) {
    HighscoreWindowSettings& w = g_HighscoreWindow;
    w.background = ZRGetInt32(args, 1);
    w.border = ZRGetBool(args, 2);
    w.newColour = ZRGetInt32(args, 3);
    w.otherColour = ZRGetInt32(args, 4);
    Replace(&g_HighscoreTexts.font, ZRGetString(args, 5));
    w.fontSize = ZRGetInt32(args, 6);
    F_HighscoreShow(result, nullptr, nullptr, 1, args);
}

HS_BUILTIN(F_HighscoreSetBackground) {
    (void)result;
    g_HighscoreWindow.background = ZRGetInt32(args, 0);
}

HS_BUILTIN(F_HighscoreSetBorder) {
    (void)result;
    g_HighscoreWindow.border = ZRGetBool(args, 0);
}

HS_BUILTIN(F_HighscoreSetColors) {
    (void)result;
    g_HighscoreWindow.backColour = ZRGetInt32(args, 0);
    g_HighscoreWindow.newColour = ZRGetInt32(args, 1);
    g_HighscoreWindow.otherColour = ZRGetInt32(args, 2);
}

HS_BUILTIN(F_HighscoreSetFont) {
    (void)result;
    const char* name = ZRGetString(args, 0);
    const int32_t size = ZRGetInt32(args, 1);
    // A null name leaves both the font and its size alone, whereas highscore_show_ext would store
    // an empty font name.
    if (name != nullptr) {
        Replace(&g_HighscoreTexts.font, name);
        g_HighscoreWindow.fontSize = size;
    }
}

HS_BUILTIN(F_HighscoreSetStrings) {
    (void)result;
    Replace(&g_HighscoreTexts.caption, ZRGetString(args, 0));
    // Entries hold their own copy of the name, so a new nobody text appears only after the next
    // reset.
    Replace(&g_HighscoreTexts.nobody, ZRGetString(args, 1));
    Replace(&g_HighscoreTexts.escape, ZRGetString(args, 2));
}

HS_BUILTIN(F_HighscoreAdd) {
    (void)result;
    HighscoreAdd(ZRGetString(args, 0), ZRGetInt32(args, 1));
}

HS_BUILTIN(F_HighscoreAddCurrent) {
    (void)result;
    (void)args;
    // Without a score state the value is 0, which enters the table only above a negative entry.
    const GameScoreState* score = g_BuiltinVariableLinks.scoreState;
    HighscoreAdd("DEFAULT", score != nullptr ? score->score : 0);
    IO_Clear();
}

HS_BUILTIN(F_HighscoreValue) { Result_SetNumber(result, HighscoreValue(ZRGetInt32(args, 0))); }

HS_BUILTIN(F_HighscoreName) {
    const char* name = HighscoreName(ZRGetInt32(args, 0));
    // Game code gets an empty string both for a place outside 1 to 10 and for an entry without a
    // name.
    RValue_MakeString(&result, name != nullptr ? name : "");
}

HS_BUILTIN(F_HighscoreClear) {
    (void)result;
    (void)args;
    HighscoreClear();
}

HS_BUILTIN(F_DrawHighscore) {
    (void)result;
    DrawHighscore(ZRGetInt32(args, 0), ZRGetInt32(args, 1), ZRGetInt32(args, 2), ZRGetInt32(args, 3));
}

// Each row holds the game-code name, the function and its argument count; the rows are registered
// in this order.
const BuiltinEntry kHighscoreFunctions[] = {
    {"highscore_show", F_HighscoreShow, 1, 0},
    {"highscore_set_background", F_HighscoreSetBackground, 1, 0},
    {"highscore_set_border", F_HighscoreSetBorder, 1, 0},
    {"highscore_set_font", F_HighscoreSetFont, 3, 0},
    {"highscore_set_strings", F_HighscoreSetStrings, 3, 0},
    {"highscore_set_colors", F_HighscoreSetColors, 3, 0},
    {"highscore_show_ext", F_HighscoreShowExt, 7, 0},
    {"highscore_clear", F_HighscoreClear, 0, 0},
    {"highscore_add", F_HighscoreAdd, 2, 0},
    {"highscore_add_current", F_HighscoreAddCurrent, 0, 0},
    {"highscore_value", F_HighscoreValue, 1, 0},
    {"highscore_name", F_HighscoreName, 1, 0},
    {"draw_highscore", F_DrawHighscore, 4, 0},
};

}  // namespace

void DrawHighscore(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // Integer division drops the remainder: from 100 to 305 the step is 20 and the rows start at
    // 100, 120 and so on to 280. The 10 must follow kHighscoreEntries if that changes.
    const int32_t step = (y2 - y1) / 10;
    int32_t y = y1;
    for (int32_t place = 1; place <= kHighscoreEntries; ++place, y += step) {
        const char* name = HighscoreName(place);
        DrawText(name != nullptr ? name : "", -1, -1, static_cast<float>(x1), static_cast<float>(y));
        // The longest value, -2147483648, needs 11 characters and the terminator.
        char value[16];
        snprintf(value, sizeof(value), "%d", HighscoreValue(place));
        // Subtracting the text's width makes values of different lengths end at the same x2.
        DrawText(value, -1, -1, static_cast<float>(x2 - StringWidth(value, -1)), static_cast<float>(y));
    }
}

void InitHighscoreFunctions() {
    // The count comes from the array's size, so a new row needs no change here.
    Function_AddTable(kHighscoreFunctions, sizeof(kHighscoreFunctions) / sizeof(kHighscoreFunctions[0]));
}
