// Programs run twice, through the threaded loop and through the debug loop
// (which dispatches every instruction to its handler), expecting the same
// value or the same error report, call stack included.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "value/abi/call_stack.h"
#include "builtins/math/array_builtins.h"
#include "value/abi/function_registry.h"
#include "vm/builtin_variables.h"
#include "vm/builtin_vars/builtin_var_groups.h"
#include "vm/interpreter/vm_intrinsics.h"
#include "vm/interpreter/vm_locals.h"
#include "vm/interpreter/vm_prepared.h"
#include "support/scoped_engine_wire.h"
#include "vm_test_util.h"

namespace vm_fast_paths {

using vm_test::Release;
using vm_test::Text;
using vm_test::VMTest;

struct Outcome {
    uint32_t kind = 0;
    double value = 0;
    std::string text;
    std::string error;
};

struct Program {
    const char* name;
    std::string entry;
    std::vector<std::pair<std::string, std::string>> scripts = {};
    std::vector<std::string> globals = {};
    std::vector<std::string> builtins = {};  // built-in variables it names besides argument
};

class VMFastPathsTest : public VMTest {
protected:
    // The built-in variables the programs name (argument0.., argument[]).
    void SetUp() override {
        VMTest::SetUp();
        // (the program's own wiring: the accessor stores it links)
        wire = std::make_unique<ScopedEngineWire>();
        BuiltinVariables_Reset();
        BuiltinVariables_Install();
        Variable_BuiltIn_Init();
        // (the chain of call-stack records the reports read)
        g_ppCallStackAnchor = &anchor;
    }
    void TearDown() override {
        g_ppCallStackAnchor = nullptr;
        Variable_BuiltIn_Free();
        Variable_BuiltIn_SetGroups(nullptr, nullptr);
        BuiltinVariables_Reset();
        VMTest::TearDown();
        wire.reset();
    }

    // Loads the program; `entry` is its entry code's index.
    void LoadProgram(const Program& p, int* entry) {
        datafile::GameDataWriter w;
        w.declareBuiltinVariable("argument");
        for (const std::string& b : p.builtins) w.declareBuiltinVariable(b);
        for (const std::string& g : p.globals) w.globalVariable(g);
        for (const auto& [name, assembly] : p.scripts) w.addScript(name, w.addCode("qnl_Script_" + name, assembly));
        *entry = w.addCode("entry", p.entry);
        LoadGame(w);
    }

    Outcome RunOnce(int entry, CInstance* self, bool handlers) {
        g_ErrorAborted = false;
        g_ErrorOccurred = false;
        g_CodeErrorFlag = false;
        RValue result = vm_test::Real(-12345);
        VM_ExecWith(Code(entry), self, self, &result, nullptr, handlers);
        Outcome o;
        o.kind = RValue_Kind(result);
        if (o.kind == KIND_REAL) o.value = result.val;
        if (o.kind == KIND_STRING) o.text = Text(result);
        o.error = LastError();
        Release(result);
        return o;
    }

    // Runs the program both ways (a fresh game and instance each), expects
    // the same outcome, and returns the threaded loop's.
    Outcome Both(const Program& p) {
        int entry = 0;
        LoadProgram(p, &entry);
        const Outcome fast = RunOnce(entry, NewSelf(), false);
        LoadProgram(p, &entry);
        const Outcome handlers = RunOnce(entry, NewSelf(), true);
        EXPECT_EQ(fast.kind, handlers.kind) << p.name;
        EXPECT_EQ(std::memcmp(&fast.value, &handlers.value, sizeof(double)), 0)
            << p.name << ": " << fast.value << " against " << handlers.value;
        EXPECT_EQ(fast.text, handlers.text) << p.name;
        EXPECT_EQ(fast.error, handlers.error) << p.name;
        return fast;
    }

    CallStackFrame* anchor = nullptr;
    std::unique_ptr<ScopedEngineWire> wire;
};

// A real pushed as user code pushes a constant.
inline std::string Num(double d) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "push.d %.17g\nconv.d.v\n", d);
    return buffer;
}

inline std::string SetLocal(const std::string& name, double v) { return Num(v) + "pop.v.v local." + name + "\n"; }

}  // namespace vm_fast_paths
