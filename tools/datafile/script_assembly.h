// Builders of the assembly that object-mode code is made of: values pushed
// as variables, property reads, calls of built-ins and hooks, method calls
// through function values, new, try blocks and throws.
#pragma once
#include <cstdio>
#include <initializer_list>
#include <string>

#include "datafile/game_data_writer.h"

namespace script_test {

// One value pushed as a variable entry.
inline std::string Str(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }
inline std::string Num(double d)
{
    char text[64];
    std::snprintf(text, sizeof text, "push.d %.17g\nconv.d.v\n", d);
    return text;
}
inline std::string Local(const std::string& name) { return "push.v local." + name + "\n"; }
inline std::string Store(const std::string& name) { return "pop.v.v local." + name + "\n"; }
// A name through the global scope chain (globals, then the built-ins object).
inline std::string Global(const std::string& name) { return "push.v scope." + name + "\n"; }
// receiver.name, the receiver being the code that pushes it.
inline std::string Prop(const std::string& receiver, const std::string& name)
{
    return receiver + "push.v obj." + name + "\n";
}
// A hook or built-in call with its arguments (argument 0 first in the list).
inline std::string Call(const std::string& function, std::initializer_list<std::string> args)
{
    std::string code;
    for (auto it = args.end(); it != args.begin();) code += *--it;
    return code + "call.i " + function + "(argc=" + std::to_string(args.size()) + ")\n";
}
// receiver.name(args...) through a function value, this = the receiver.
inline std::string Method(const std::string& receiver, const std::string& name, std::initializer_list<std::string> args)
{
    std::string code;
    for (auto it = args.end(); it != args.begin();) code += *--it;
    return code + receiver + "dup.v 0\npush.v obj." + name + "\ncall.v (argc=" + std::to_string(args.size()) + ")\n";
}
// new constructor(args...)
inline std::string New(const std::string& constructor, std::initializer_list<std::string> args)
{
    std::string code;
    for (auto it = args.end(); it != args.begin();) code += *--it;
    return code + constructor + "call.i @@new@@(argc=" + std::to_string(args.size() + 1) + ")\n";
}

// A try block's handler record: catch and finally labels, "" for none.
inline std::string TryHook(const std::string& catchLabel, const std::string& finallyLabel)
{
    const std::string f = finallyLabel.empty() ? "push.i -1\n" : "push.i &" + finallyLabel + "\n";
    const std::string c = catchLabel.empty() ? "push.i -1\n" : "push.i &" + catchLabel + "\n";
    return f + "conv.i.v\n" + c + "conv.i.v\ncall.i @@try_hook@@(argc=2)\npopz.v\n";
}
inline std::string TryUnhook() { return "call.i @@try_unhook@@(argc=0)\npopz.v\n"; }
inline std::string FinishCatch() { return "call.i @@finish_catch@@(argc=0)\npopz.v\n"; }
inline std::string FinishFinally() { return "call.i @@finish_finally@@(argc=0)\npopz.v\n"; }
inline std::string Throw(const std::string& value) { return value + "call.i @@throw@@(argc=1)\npopz.v\n"; }
// A function object for the script of an index.
inline std::string ScriptRef(int scriptIndex)
{
    return "push.i " + std::to_string(100000 + scriptIndex) + "\nconv.i.v\ncall.i @@script_ref@@(argc=1)\n";
}

// A game file in object mode: the header's flag, and slots 0 and 1 of every
// object kept for the runtime's own use.
inline void ObjectMode(datafile::GameDataWriter& w)
{
    w.header().windowFlags |= 0x8000;
    w.instanceVariable("prototype");
    w.instanceVariable("[[Elements]]");
}

// A script that is a function body: object mode runs every script whose code
// starts at offset 0 once at start-up, so the body is an entry point behind
// an exit. Returns the script index.
inline int AddFunction(datafile::GameDataWriter& w, const std::string& name, const std::string& body,
                       int argumentCount = 0, int flags = 0)
{
    const int holder = w.addCode("qnl_Script_" + name + "_file", "exit.i\nbody:\n" + body);
    const int code = w.addCodeAt("qnl_Script_" + name, holder, "body", argumentCount, flags);
    return w.addScript(name, code);
}

}  // namespace script_test
