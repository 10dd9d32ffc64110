/*
 * Fixes the order in which the built-in variable tables are registered and manages the
 * reference-counted texts behind string variables. BuiltinVariables_Install hands over the two
 * group functions, which run later, during Variable_BuiltIn_Init. Each mixes fixed tables with
 * optional hooks. The score state owns one reference to each of its captions from Init until Free.
 */
#include "vm/builtin_vars/builtin_var_groups.h"

#include "vm/builtin_vars/builtin_var_links.h"
#include "vm/builtin_vars/builtin_var_values.h"

BuiltinVariableLinks g_BuiltinVariableLinks{};
// The hooks are read when the groups run, so they must be filled in before Variable_BuiltIn_Init.
// One left null is skipped, and the ids after it move down.
BuiltinVariableInserts g_BuiltinVariableInserts{};

namespace builtin_vars {

// Shares the text with result by adding a reference; a null text reads as an empty string. The old
// result is released first, so text needs an owner other than result.
void SetResultStringRef(RValue* result, RefString* text) {
    ReleaseResult(result);
    if (text == nullptr) {
        RValue_MakeString(result, "");
        result->flags = 0;
        return;
    }
    ++text->refCount;
    result->pRefString = text;
    result->flags = 0;
    result->kind = KIND_STRING;
}

bool ReplaceStringRef(RefString** slot, const RValue* value) {
    // A value that is not a string is refused and the slot keeps its text.
    if (RValue_Kind(*value) != KIND_STRING) return false;
    RefString* text = value->pRefString;
    if (text != nullptr) ++text->refCount;
    // Taken before the old one goes: both may be the same record.
    RefString* old = *slot;
    *slot = text;
    // When old and new are the same record with one reference, the count goes from 1 to 2 and back
    // to 1; releasing first would have dropped the last reference.
    if (old != nullptr) RefStringRelease(old);
    return true;
}

}  // namespace builtin_vars

namespace {

RefString* NewText(const char* text) {
    RValue v{};
    v.kind = KIND_UNDEFINED;
    RValue_MakeString(&v, text);
    return v.pRefString;  // the value's one reference passes to the caller
}

void ReleaseText(RefString** text) {
    if (*text != nullptr) RefStringRelease(*text);
    *text = nullptr;
}

}  // namespace

// Overwrites the caption pointers without releasing them, so a state in use must go through
// GameScoreState_Free first.
void GameScoreState_Init(GameScoreState* state) {
    state->score = 0;
    state->lives = -1;
    state->health = 100.0;
    state->showScore = true;
    state->showLives = false;
    state->showHealth = false;
    state->captionScore = NewText("Score: ");
    state->captionLives = NewText("Lives: ");
    state->captionHealth = NewText("Health: ");
    state->captionSet = false;
    state->cursorSprite = -1;
}

void GameScoreState_Free(GameScoreState* state) {
    ReleaseText(&state->captionScore);
    ReleaseText(&state->captionLives);
    ReleaseText(&state->captionHealth);
    *state = GameScoreState{};
}

// The layer row closes the instance group, after whatever the hook adds.
void InitInstanceVariables() {
    Variable_BuiltIn_AddTable(g_InstanceVariableRows, g_InstanceVariableRowCount);
    if (g_BuiltinVariableInserts.instanceTail != nullptr) g_BuiltinVariableInserts.instanceTail();
    Variable_BuiltIn_AddTable(&g_InstanceLayerRow, 1);
}

// The calls are interleaved because ids are positions: moving one renumbers the variables that
// follow.
void InitGlobalVariables() {
    Variable_BuiltIn_AddTable(g_ArgumentVariableRows, g_ArgumentVariableRowCount);
    if (g_BuiltinVariableInserts.roomIdentity != nullptr) g_BuiltinVariableInserts.roomIdentity();
    Variable_BuiltIn_AddTable(g_GameVariableRows, g_GameVariableRowCount);
    if (g_BuiltinVariableInserts.roomViewsBackgrounds != nullptr) g_BuiltinVariableInserts.roomViewsBackgrounds();
    Variable_BuiltIn_AddTable(g_SessionVariableRows, g_SessionVariableRowCount);
}

// Registers nothing yet, and clears any platform group set earlier.
void BuiltinVariables_Install() { Variable_BuiltIn_SetGroups(InitInstanceVariables, InitGlobalVariables); }

int32_t BuiltinVariables_GetFontTexturePageSize() { return g_FontTexturePageSize; }

void BuiltinVariables_Reset() { g_FontTexturePageSize = 1024; }
