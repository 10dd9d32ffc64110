/*
 * Turns the syntax tree of one script or event into assembly text for a typed stack machine. A
 * first pass gathers the local names, then a second walks the statements and appends instructions
 * to one string. Expression code comes with a type letter for the entry it leaves on the stack,
 * and callers use that letter to pick conversions and instruction suffixes. Repeat, with and
 * switch keep state on the stack while their bodies run, and a stack of loop records tells break
 * and continue how to leave them. Errors are thrown with file and line.
 */
#include "qnl/qnl_codegen.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

#include "qnl/qnl_parser.h"

namespace qnl {
namespace {

// The closing nullptr is what ends the loops over this list. A name found here but not in the game
// list below is read as an ordinary variable of self.
const char* const kInstanceBuiltins[] = {
    "x", "y", "xprevious", "yprevious", "xstart", "ystart", "hspeed", "vspeed", "direction", "speed", "friction",
    "gravity", "gravity_direction", "object_index", "id", "solid", "visible", "persistent", "depth", "sprite_index",
    "image_index", "image_xscale", "image_yscale", "image_angle", "image_alpha", "image_speed", "mask_index",
    "alarm", "bbox_left", "bbox_right", "bbox_top", "bbox_bottom", "image_number", "sprite_width", "sprite_height",
    "image_blend", "path_index", "path_position", "path_speed", "timeline_index", "timeline_position",
    "timeline_speed", "timeline_running", "timeline_loop",
    "argument",  // argument[i] reads the current call's arguments through self
    nullptr};
// Unless a local, constant or script has the same name, these names are read with pushbltn instead
// of through self. Adding or removing a name therefore changes the code generated for it.
const char* const kGameBuiltins[] = {
    "argument0", "argument1", "argument2", "argument3", "argument4", "argument5", "argument6", "argument7",
    "argument8", "argument9", "argument10", "argument11", "argument12", "argument13", "argument14", "argument15",
    "argument_count", "undefined", "pointer_null", "room", "score", "lives", "health", "instance_count",
    "current_time", "fps", "fps_real", "working_directory", "temp_directory", "program_directory", "instance_id",
    "room_width", "room_height", "room_speed", "room_persistent", "room_caption", "room_first", "room_last",
    "mouse_x", "mouse_y", "keyboard_key", "keyboard_string", "keyboard_lastkey", "keyboard_lastchar", "delta_time",
    "os_type", "async_load", "background_colour", "background_color", "event_type", "event_number", "event_object",
    "application_surface", "debug_mode", "argument_relative", "current_year", "current_month", "current_day",
    "current_weekday", "current_hour", "current_minute", "current_second",
    nullptr};
// Joins both lists, dropping their own terminators and adding a single one at the end, so callers
// can walk the result in the same way.
std::vector<const char*> AllBuiltins() {
    std::vector<const char*> all;
    for (const char* const* n = kInstanceBuiltins; *n != nullptr; ++n) all.push_back(*n);
    for (const char* const* n = kGameBuiltins; *n != nullptr; ++n) all.push_back(*n);
    all.push_back(nullptr);
    return all;
}

bool InList(const char* const* list, const std::string& name) {
    for (; *list != nullptr; ++list)
        if (name == *list) return true;
    return false;
}

// Value types of the typed stack: i int, d double, s string, b bool, v variable.
using Type = char;

// One enclosing construct that break or continue can meet. For and do-until loops are recorded as
// While, since they too keep nothing on the stack. A switch has no continue label, and switchType
// is the type of the value it holds on the stack.
struct Loop {
    enum Kind { While, Repeat, Switch, With } kind;
    std::string breakLabel, continueLabel;
    Type switchType = 'v';
};

class Generator {
public:
    // Keeps references to the unit and the script table, so both must outlive the generator.
    // Output, labels and locals build up in members that are not reset, so one generator serves
    // one run.
    Generator(const Unit& unit, const std::map<std::string, int>& scripts)
        : unit_(unit), file_(unit.file), firstLine_(unit.firstLine), scripts_(scripts) {}

    std::string run() {
        // Locals must be known before any code is made, because the choice between local and self
        // depends on them. A name declared at the bottom of a script is therefore local from its
        // first line on.
        for (const StmtPtr& s : unit_.body) collectLocals(*s);
        for (const std::string& l : localOrder_) out_ += ".local " + l + "\n";
        for (const StmtPtr& s : unit_.body) stmt(*s);
        // Ends a script that runs off its last statement. It also gives labels placed at the very
        // end an instruction to stand before.
        emit("exit.i");
        return out_;
    }

private:
    [[noreturn]] void fail(int pos, const std::string& message) const {
        int line = firstLine_;
        for (int i = 0; i < pos && i < static_cast<int>(unit_.source.size()); ++i)
            if (unit_.source[i] == '\n') ++line;
        throw CompileError(file_ + ":" + std::to_string(line) + ": " + message);
    }

    void emit(const std::string& line) { out_ += line + "\n"; }
    // One counter serves all label kinds, so nested constructs cannot clash: the first if takes
    // else_0 and endif_1, and the next one starts at 2.
    std::string label(const char* what) { return std::string(what) + "_" + std::to_string(labels_++); }
    void place(const std::string& l) { out_ += l + ":\n"; }

    // Walks the places where a statement can hold other statements. A new StmtKind with a child in
    // another field must be added here, or its var declarations would be treated as instance
    // variables. The set drops repeated names, while the vector keeps the order of first
    // declaration for the .local lines.
    void collectLocals(const Stmt& s) {
        if (s.kind == StmtKind::Var)
            for (const auto& v : s.vars)
                if (locals_.insert(v.first).second) localOrder_.push_back(v.first);
        for (const StmtPtr& b : s.body) collectLocals(*b);
        for (const StmtPtr* p : {&s.init, &s.step, &s.then, &s.otherwise, &s.loop})
            if (*p) collectLocals(**p);
        for (const SwitchCase& c : s.cases)
            for (const StmtPtr& b : c.body) collectLocals(*b);
    }

    // -- values --------------------------------------------------------

    void toVariable(Type t) {
        if (t != 'v') emit(std::string("conv.") + t + ".v");
    }
    void toBool(Type t) {
        if (t != 'b') emit(std::string("conv.") + t + ".b");
    }
    void toInt(Type t) {
        if (t != 'i') emit(std::string("conv.") + t + ".i");
    }

    // Each instruction takes one line of output, so a raw newline in the text would break the
    // listing. Bytes without an escape here are copied unchanged.
    static std::string quote(const std::string& text) {
        std::string q = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\') q += '\\', q += c;
            else if (c == '\n') q += "\\n";
            else if (c == '\t') q += "\\t";
            else if (c == '\r') q += "\\r";
            else q += c;
        }
        return q + "\"";
    }

    // Picks the narrowest form that holds the value: 32767 uses pushi.e, 32768 uses push.i, and
    // 3000000000 no longer fits an int and becomes a double. Callers must use the returned type,
    // since a whole number can come back as 'd'.
    Type number(double v, bool isInt) {
        if (isInt && v >= -32768 && v <= 32767) {
            emit("pushi.e " + std::to_string(static_cast<int>(v)));
            return 'i';
        }
        if (isInt && v >= -2147483648.0 && v <= 2147483647.0) {
            emit("push.i " + std::to_string(static_cast<long long>(v)));
            return 'i';
        }
        char text[64];
        // Seventeen significant digits are enough for a double to read back as the same value.
        std::snprintf(text, sizeof text, "push.d %.17g", v);
        emit(text);
        return 'd';
    }

    // Tests the name and also emits the push when it matches, so calling it is not free of effect.
    // A caller that gets true must not push the value again.
    bool constant(const std::string& name) {
        static const struct {
            const char* name;
            int value;
        } kConstants[] = {{"true", 1}, {"false", 0}, {"noone", -4}, {"self", -1}, {"other", -2}, {"all", -3},
                          {"global", -5}};
        for (const auto& c : kConstants) {
            if (name == c.name) {
                emit("pushi.e " + std::to_string(c.value));
                return true;
            }
        }
        if (name == "pi") {
            number(M_PI, false);
            return true;
        }
        return false;
    }

    bool isLocal(const std::string& name) const { return locals_.count(name) != 0; }

    // The short-field target of a named variable: local, global or self.
    std::string scopeOf(const Expr& e) const {
        if (e.kind == ExprKind::Global || (e.kind == ExprKind::Index && e.global)) return "global";
        if (isLocal(e.text)) return "local";
        return "self";
    }

    // The order of the tests is the order of precedence for a bare name: local, constant, script,
    // game variable, then variable of self. A script name used without a call yields its index as
    // a number. Nothing is reported for an unknown name; it is taken as a variable of self.
    Type read(const Expr& e) {
        switch (e.kind) {
            case ExprKind::Name:
                if (isLocal(e.text)) {
                    emit("pushloc.v local." + e.text);
                } else if (constant(e.text)) {
                    return 'i';
                } else if (auto script = scripts_.find(e.text); script != scripts_.end()) {
                    number(script->second, true);
                    return 'i';
                } else if (IsGameBuiltin(e.text)) {
                    emit("pushbltn.v " + e.text);
                } else {
                    emit("push.v self." + e.text);
                }
                return 'v';
            case ExprKind::Global:
                emit("pushglb.v global." + e.text);
                return 'v';
            case ExprKind::Field:
                // The instance id must be an int directly below the stack reference that uses it.
                toInt(expr(*e.a));
                emit("push.v stack." + e.text);
                return 'v';
            case ExprKind::Index:
                instanceAndIndex(e);
                emit("push.v " + arrayRef(e));
                return 'v';
            default:
                return expr(e);
        }
    }

    // Pushes the array's instance and its combined index (row * 32000 + column).
    void instanceAndIndex(const Expr& e) {
        // An explicit holder is evaluated and pushed. Otherwise a fixed number stands for the
        // scope: -1 for self and -5 for global match the constants table, and -7 is used for
        // locals.
        if (e.a) {
            toInt(expr(*e.a));
        } else {
            const std::string scope = scopeOf(e);
            emit(scope == "local" ? "pushi.e -7" : scope == "global" ? "pushi.e -5" : "pushi.e -1");
        }
        subscript(*e.args[0]);
        // For a[1, 2] the row 1 is multiplied by 32000 and 2 is added, giving 32002. Columns have
        // to stay below 32000, since column 32000 of row 0 would be the same index as column 0 of
        // row 1.
        if (e.args.size() == 2) {
            emit("push.i 32000");
            emit("mul.i.i");
            subscript(*e.args[1]);
            emit("add.i.i");
        }
    }
    // The check is emitted per subscript, before rows and columns are combined, because a bad
    // column could no longer be told apart afterwards.
    void subscript(const Expr& e) {
        toInt(expr(e));
        emit("break -1");  // the index must lie in 0..31999
    }
    std::string arrayRef(const Expr& e) const {
        if (e.a) return "stack." + e.text + "[]";
        return scopeOf(e) + "." + e.text + "[] fromstack";
    }

    // The source word div maps to rem, while the slash maps to div. An empty result means the
    // operator is not in the table.
    static std::string opName(const std::string& op) {
        static const std::pair<const char*, const char*> kOps[] = {
            {"+", "add"}, {"-", "sub"}, {"*", "mul"}, {"/", "div"}, {"div", "rem"}, {"mod", "mod"}, {"%", "mod"},
            {"&", "and"}, {"|", "or"},  {"^", "xor"}, {"<<", "shl"}, {">>", "shr"}};
        for (const auto& o : kOps)
            if (op == o.first) return o.second;
        return "";
    }
    // The empty result is also the test for "not a comparison" that expr uses to choose between
    // cmp and arithmetic.
    static std::string cmpName(const std::string& op) {
        static const std::pair<const char*, const char*> kCmps[] = {{"<", "lt"},  {"<=", "le"}, {"==", "eq"},
                                                                    {"!=", "ne"}, {">=", "ge"}, {">", "gt"}};
        for (const auto& o : kCmps)
            if (op == o.first) return o.second;
        return "";
    }

    // The entry an operator leaves for its operand types (left a, right b).
    static Type resultOf(Type a, Type b) {
        if (a == 'v' || b == 'v') return 'v';
        if (a == 's' && b == 's') return 's';
        if (a == 'b' && b == 'b') return 'b';
        if (a == 'i' && b == 'i') return 'i';
        return 'd';
    }

    // A comparison's bool enters arithmetic as its int (the interpreter's
    // arithmetic takes no bool operand).
    Type numeric(Type t) {
        if (t != 'b') return t;
        emit("conv.b.i");
        return 'i';
    }

    // The suffix names the right operand first, as it is on top of the stack. A variable plus an
    // int is add.i.v and leaves a variable.
    Type arithmetic(const std::string& op, Type a, Type b) {
        emit(opName(op) + "." + b + "." + a);
        return resultOf(a, b);
    }

    Type expr(const Expr& e) {
        switch (e.kind) {
            case ExprKind::Number:
                return number(e.number, e.isInt);
            case ExprKind::String:
                emit("push.s " + quote(e.text));
                return 's';
            case ExprKind::Name:
            case ExprKind::Global:
            case ExprKind::Field:
            case ExprKind::Index:
                return read(e);
            case ExprKind::Call: {
                // Arguments are pushed from last to first, which leaves the first one on top. Each
                // must be a variable entry, whatever its own type was.
                for (auto it = e.args.rbegin(); it != e.args.rend(); ++it) toVariable(expr(**it));
                emit("call.i " + e.text + "(argc=" + std::to_string(e.args.size()) + ")");
                return 'v';
            }
            case ExprKind::Unary: {
                if (e.text == "!") {
                    toBool(expr(*e.a));
                    emit("not.b");
                    return 'b';
                }
                const Type t = numeric(expr(*e.a));
                emit((e.text == "-" ? "neg." : "not.") + std::string(1, t));
                return t;
            }
            case ExprKind::Binary: {
                // Both sides are made bool first, so comparing them for "not equal" gives
                // exclusive or: true and true yields false. Both are evaluated, unlike with && and
                // ||.
                if (e.text == "^^") {
                    toBool(expr(*e.a));
                    toBool(expr(*e.b));
                    emit("cmp.b.b ne");
                    return 'b';
                }
                const std::string cmp = cmpName(e.text);
                Type a = expr(*e.a);
                // The left side has to be converted here, while it is still on top. Comparisons
                // skip the step because cmp accepts a bool.
                if (cmp.empty()) a = numeric(a);
                // Whole-number constants divide as reals, as the source means.
                if (e.text == "/" && a == 'i' && e.b->kind == ExprKind::Number && e.b->isInt) {
                    emit("conv.i.d");
                    a = 'd';
                }
                Type b = expr(*e.b);
                if (cmp.empty()) b = numeric(b);
                if (!cmp.empty()) {
                    emit(std::string("cmp.") + b + "." + a + " " + cmp);
                    return 'b';
                }
                return arithmetic(e.text, a, b);
            }
            case ExprKind::And:
            case ExprKind::Or: {
                const bool isAnd = e.kind == ExprKind::And;
                // Short-circuit evaluation. For a && b, a false a jumps to and_false, which pushes
                // 0 without running b; otherwise the bool of b is the result, and the branch to
                // the end skips that push. Both paths must leave exactly one entry.
                const std::string shortCut = label(isAnd ? "and_false" : "or_true"), end = label("logic_end");
                toBool(expr(*e.a));
                emit((isAnd ? "bf " : "bt ") + shortCut);
                toBool(expr(*e.b));
                emit("b " + end);
                place(shortCut);
                emit(isAnd ? "push.e 0" : "push.e 1");
                place(end);
                return 'b';
            }
            case ExprKind::Ternary: {
                const std::string other = label("cond_else"), end = label("cond_end");
                toBool(expr(*e.cond));
                emit("bf " + other);
                // Both branches are converted to a variable because the code after the end label
                // is generated once and needs one type, whichever branch ran.
                toVariable(expr(*e.a));
                emit("b " + end);
                place(other);
                toVariable(expr(*e.b));
                place(end);
                return 'v';
            }
        }
        fail(e.pos, "unknown expression");
    }

    // -- stores ---------------------------------------------------------

    // Stores the value of type t on top of the stack into a named place
    // (for arrays and fields the value lies below the instance and index).
    void storeNamed(const Expr& target, Type t) {
        const std::string type = std::string("pop.v.") + t + " ";
        switch (target.kind) {
            case ExprKind::Name:
                // The instruction that constant emits on a match does not matter here, as fail
                // throws and the output is lost.
                if (constant(target.text)) fail(target.pos, "cannot assign to the constant " + target.text);
                emit(type + (isLocal(target.text) ? "local." : "self.") + target.text);
                return;
            case ExprKind::Global:
                emit(type + "global." + target.text);
                return;
            default:
                fail(target.pos, "cannot assign to this");
        }
    }

    // Pushes the instance (and index) of an element or another instance's
    // variable, and its value above a copy of them: the copy stays for the
    // store, which takes the new value from the top.
    void readForUpdate(const Expr& target, const std::string& ref) {
        // The operand of dup.i is one less than the number of entries copied: an element needs 1
        // to copy instance and index, a field needs 0 to copy the instance. The read uses up the
        // copy and leaves the originals below the value.
        int entries = 1;
        if (target.kind == ExprKind::Index) {
            instanceAndIndex(target);
            entries = 2;
        } else {
            toInt(expr(*target.a));
        }
        emit("dup.i " + std::to_string(entries - 1));
        emit("push.v " + ref);
    }

    void assign(const Stmt& s) {
        const Expr& target = *s.target;
        const bool plain = s.op == "=";
        // Cuts the trailing "=" off, so "+=" becomes "+" and "<<=" becomes "<<".
        const std::string op = plain ? "" : s.op.substr(0, s.op.size() - 1);
        if (target.kind == ExprKind::Index && target.accessor) {
            if (!plain) fail(s.pos, "an accessor takes only a plain assignment");
            // a[@ i] = v writes into the array the variable refers to.
            toVariable(expr(*s.value));
            for (auto it = target.args.rbegin(); it != target.args.rend(); ++it) toVariable(expr(**it));
            Expr holder;
            holder.kind = target.global ? ExprKind::Global : target.a ? ExprKind::Field : ExprKind::Name;
            holder.text = target.text;
            if (target.a) fail(s.pos, "an accessor on another instance's array is not supported");
            read(holder);
            emit(std::string("call.i ") + (target.args.size() == 2 ? "array_set_2D" : "array_set") + "(argc=" +
                 std::to_string(target.args.size() + 2) + ")");
            // The assignment has no use for the call's result, which would otherwise stay on the
            // stack.
            emit("popz.v");
            return;
        }
        if (target.kind == ExprKind::Index || target.kind == ExprKind::Field) {
            const std::string ref = target.kind == ExprKind::Index ? arrayRef(target) : "stack." + target.text;
            if (plain) {
                // The value is evaluated first and the address goes on top of it, which is the
                // order pop.v expects. Storing 5 in x[3] pushes 5, then the instance, then the
                // index.
                const Type t = expr(*s.value);
                if (target.kind == ExprKind::Index) instanceAndIndex(target);
                else toInt(expr(*target.a));
                emit(std::string("pop.v.") + t + " " + ref);
                return;
            }
            readForUpdate(target, ref);
            const Type r = arithmetic(op, 'v', numeric(expr(*s.value)));
            // Here the new value is on top and the address below it, the reverse of a plain store.
            // The form pop.i instead of pop.v marks that order, so the two must not be exchanged.
            emit(std::string("pop.i.") + r + " " + ref);
            return;
        }
        // A plain name has no address on the stack, so it is read, combined and stored directly: a
        // += 2 on an instance variable gives push.v, pushi.e 2, add.i.v and pop.v.v.
        if (plain) {
            storeNamed(target, expr(*s.value));
            return;
        }
        const Type a = read(target);
        storeNamed(target, arithmetic(op, a, numeric(expr(*s.value))));
    }

    // Follows the path of a compound assignment with a constant 1. The value read is a variable,
    // so both the operation and the stored result have fixed types.
    void incDec(const Stmt& s) {
        const Expr& target = *s.target;
        const std::string op = s.op == "++" ? "add" : "sub";
        if (target.kind == ExprKind::Index || target.kind == ExprKind::Field) {
            if (target.kind == ExprKind::Index && target.accessor) fail(s.pos, "an accessor takes only a plain assignment");
            const std::string ref = target.kind == ExprKind::Index ? arrayRef(target) : "stack." + target.text;
            readForUpdate(target, ref);
            emit("push.e 1");
            emit(op + ".i.v");
            emit("pop.i.v " + ref);
            return;
        }
        read(target);
        emit("push.e 1");
        emit(op + ".i.v");
        storeNamed(target, 'v');
    }

    // -- statements -------------------------------------------------------

    void condition(const Expr& e, const std::string& falseLabel) {
        toBool(expr(e));
        emit("bf " + falseLabel);
    }

    void body(const Stmt& s) { stmt(s); }

    void stmt(const Stmt& s) {
        // Marks the source position ahead of the code of each statement, nested ones included.
        emit(".pos " + std::to_string(s.pos));
        switch (s.kind) {
            case StmtKind::Block:
                for (const StmtPtr& b : s.body) stmt(*b);
                return;
            case StmtKind::Var:
                for (const auto& v : s.vars) {
                    // A declaration without a value emits nothing here, because the .local line at
                    // the top already names it.
                    if (!v.second) continue;
                    const Type t = expr(*v.second);
                    emit(std::string("pop.v.") + t + " local." + v.first);
                }
                return;
            case StmtKind::Assign:
                assign(s);
                return;
            case StmtKind::IncDec:
                incDec(s);
                return;
            case StmtKind::Expr:
                expr(*s.value);
                emit("popz.v");
                return;
            case StmtKind::If: {
                const std::string otherwise = label("else"), end = label("endif");
                condition(*s.value, otherwise);
                body(*s.then);
                if (s.otherwise) {
                    emit("b " + end);
                    place(otherwise);
                    body(*s.otherwise);
                    place(end);
                } else {
                    place(otherwise);
                }
                return;
            }
            case StmtKind::While: {
                const std::string top = label("while"), end = label("endwhile");
                place(top);
                condition(*s.value, end);
                // The record is present only while the body is generated. Left in place, it would
                // catch a later break or continue that belongs to an outer loop.
                loops_.push_back({Loop::While, end, top});
                body(*s.loop);
                loops_.pop_back();
                emit("b " + top);
                place(end);
                return;
            }
            case StmtKind::DoUntil: {
                const std::string top = label("do"), test = label("until"), end = label("enddo");
                place(top);
                // Continue goes to the test and not to the top, so the until condition is still
                // checked.
                loops_.push_back({Loop::While, end, test});
                body(*s.loop);
                loops_.pop_back();
                place(test);
                // Branching to the top when the condition is false is what makes the loop run
                // until it is true.
                condition(*s.value, top);
                place(end);
                return;
            }
            case StmtKind::For: {
                const std::string top = label("for"), next = label("forstep"), end = label("endfor");
                if (s.init) stmt(*s.init);
                place(top);
                // Without a condition no exit test is emitted, and the loop ends only through a
                // statement in its body.
                if (s.value) condition(*s.value, end);
                // Continue goes to the step label, so the step still runs before the next test.
                loops_.push_back({Loop::While, end, next});
                body(*s.loop);
                loops_.pop_back();
                place(next);
                if (s.step) stmt(*s.step);
                emit("b " + top);
                place(end);
                return;
            }
            case StmtKind::Repeat: {
                // The count lives on the stack while the loop runs.
                const std::string top = label("repeat"), next = label("repeatstep"), end = label("endrepeat");
                toInt(expr(*s.value));
                // Tests a copy of the count before the first pass. The test at the bottom only
                // looks for zero, so a count of 0 would drop to -1 and keep looping.
                emit("dup.i 0");
                emit("pushi.e 0");
                emit("cmp.i.i le");
                emit("bt " + end);
                place(top);
                loops_.push_back({Loop::Repeat, end, next});
                body(*s.loop);
                loops_.pop_back();
                place(next);
                // With a count of 3 the body runs at 3, 2 and 1, then 0 converts to false and
                // control falls through. The body must leave the count on top of the stack, or
                // this would subtract from the wrong entry.
                emit("push.i 1");
                emit("sub.i.i");
                emit("dup.i 0");
                emit("conv.i.b");
                emit("bt " + top);
                place(end);
                // The early exit, a break and the normal end all arrive at the end label with the
                // count still on the stack, so one popz.i there serves all three.
                emit("popz.i");
                return;
            }
            case StmtKind::With: {
                // The visit's state lives on the stack; popenv moves to the
                // next instance, or with `exit` drops the state (a break).
                const std::string body = label("withbody"), next = label("withnext"), brk = label("withbreak"),
                                  end = label("endwith");
                toInt(expr(*s.value));
                emit("pushenv " + next);
                place(body);
                // Break goes to its own label, where popenv exit drops the state of the visit.
                // Continue goes to popenv, which moves on to the next instance.
                loops_.push_back({Loop::With, brk, next});
                // The local string named body hides the method, hence the explicit this.
                this->body(*s.loop);
                loops_.pop_back();
                place(next);
                emit("popenv " + body);
                // The normal end has to jump over the break part, which would otherwise drop the
                // state a second time.
                emit("b " + end);
                place(brk);
                emit("popenv exit");
                place(end);
                return;
            }
            case StmtKind::Switch: {
                const std::string end = label("endswitch");
                const Type t = expr(*s.value);
                std::vector<std::string> caseLabels;
                std::string defaultLabel;
                // All tests are emitted first and the bodies after them, so control can fall from
                // one body into the next. A default in the middle only records its label, and the
                // cases behind it are still tested before it is chosen.
                for (const SwitchCase& c : s.cases) {
                    caseLabels.push_back(label("case"));
                    if (!c.value) {
                        defaultLabel = caseLabels.back();
                        continue;
                    }
                    // The comparison uses up an entry, so each case works on a copy and the switch
                    // value stays for the next one.
                    emit(std::string("dup.") + t + " 0");
                    const Type ct = expr(*c.value);
                    emit(std::string("cmp.") + ct + "." + t + " eq");
                    emit("bt " + caseLabels.back());
                }
                // Reached when no case matched: goes to the default body, or to the end if there
                // is none.
                emit("b " + (defaultLabel.empty() ? end : defaultLabel));
                loops_.push_back({Loop::Switch, end, "", t});
                for (size_t i = 0; i < s.cases.size(); ++i) {
                    place(caseLabels[i]);
                    for (const StmtPtr& b : s.cases[i].body) stmt(*b);
                }
                loops_.pop_back();
                place(end);
                // Every way to the end label, a break included, arrives with the switch value
                // still on the stack, and it is dropped here once.
                emit(std::string("popz.") + t);
                return;
            }
            case StmtKind::Break:
                if (loops_.empty()) fail(s.pos, "break outside a loop or switch");
                emit("b " + loops_.back().breakLabel);
                return;
            case StmtKind::Continue: {
                // Leaving switches on the way drops their values.
                for (auto it = loops_.rbegin(); it != loops_.rend(); ++it) {
                    if (it->kind == Loop::Switch) {
                        emit(std::string("popz.") + it->switchType);
                        continue;
                    }
                    emit("b " + it->continueLabel);
                    return;
                }
                fail(s.pos, "continue outside a loop");
            }
            case StmtKind::Return:
                if (!s.value) {
                    emit("exit.i");
                    return;
                }
                // ret.v takes a variable entry, so the value is converted first.
                toVariable(expr(*s.value));
                emit("ret.v");
                return;
            case StmtKind::Exit:
                emit("exit.i");
                return;
        }
    }

    const Unit& unit_;
    std::string file_;
    int firstLine_;
    const std::map<std::string, int>& scripts_;
    std::string out_;
    int labels_ = 0;
    std::set<std::string> locals_;
    // Same names as the set, in order of first declaration. The set is there for lookup and would
    // list them alphabetically.
    std::vector<std::string> localOrder_;
    std::vector<Loop> loops_;
};

}  // namespace

bool IsInstanceBuiltin(const std::string& name) { return InList(kInstanceBuiltins, name); }
bool IsGameBuiltin(const std::string& name) { return InList(kGameBuiltins, name); }
const char* const* BuiltinVariableNames() {
    // Built on the first call and kept for the life of the program, so the returned pointer stays
    // valid and is the same each time. The caller must not free it.
    static const std::vector<const char*> all = AllBuiltins();
    return all.data();
}

// The generator lives only for this call, so the references it holds do not outlast the arguments.
// A CompileError passes straight through to the caller, and no partial text is returned.
std::string GenerateAssembly(const Unit& unit, const std::map<std::string, int>& scripts) {
    return Generator(unit, scripts).run();
}

}  // namespace qnl
