// Pieces of bytecode assembly the end-to-end games are written with: values
// pushed as variables, instance variables, and calls of built-ins.
#pragma once
#include <string>
#include <vector>

namespace game_code {

inline std::string Int(int v) { return "push.i " + std::to_string(v) + "\nconv.i.v\n"; }
inline std::string Text(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }
inline std::string Var(const std::string& name) { return "push.v self." + name + "\n"; }
inline std::string Store(const std::string& name) { return "pop.v.v self." + name + "\n"; }

// A call with its arguments pushed last first, leaving the result on the stack.
inline std::string CallKeep(const std::string& name, const std::vector<std::string>& args) {
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + "call.i " + name + "(argc=" + std::to_string(args.size()) + ")\n";
}
inline std::string Call(const std::string& name, const std::vector<std::string>& args) {
    return CallKeep(name, args) + "popz.v\n";
}
// show_debug_message(label + string(value)), `value` being code that pushes it.
inline std::string ShowValue(const std::string& label, const std::string& value) {
    return Text(label) + value + "call.i string(argc=1)\nadd.v.v\ncall.i show_debug_message(argc=1)\npopz.v\n";
}

}  // namespace game_code
