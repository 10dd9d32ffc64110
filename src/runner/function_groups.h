// The registration of every built-in function group, in the fixed order that
// gives each built-in its id.
#pragma once

struct FunctionGroup {
    const char* logWord;  // written to the start-up log before the group, or null
    void (*registerGroup)();  // null: the group only logs
};

// The groups in registration order.
extern const FunctionGroup kFunctionGroups[];
extern const int kFunctionGroupCount;

// Logs each group's word and registers it, in table order.
void InitQNLFunctions();
