// The syntax tree of game-language source: expressions and statements of
// one script or event, as the parser builds them and the code generator
// walks them.
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace qnl {

struct Expr;
struct Stmt;
using ExprPtr = std::unique_ptr<Expr>;
using StmtPtr = std::unique_ptr<Stmt>;

enum class ExprKind {
    Number,   // number (whole: isInt)
    String,   // text
    Name,     // name: a local, an instance variable, a built-in variable or a constant
    Global,   // global.name
    Field,    // object.name (a: the instance id)
    Index,    // name[i] or name[i, j]; a: the holder for object.name[..], global: global.name[..]
    Call,     // name(args)
    Unary,    // op a: "-", "!", "~"
    Binary,   // a op b
    And,      // a && b
    Or,       // a || b
    Ternary,  // a ? b : c (the condition is `cond`)
};

struct Expr {
    ExprKind kind;
    int pos = 0;  // text position, for messages
    double number = 0;
    bool isInt = false;
    std::string text;  // String text, Name/Global/Field/Index/Call name, Unary/Binary operator
    bool global = false;    // Index: global.name[..]
    bool accessor = false;  // Index: name[@ ..]
    ExprPtr a, b, cond;
    std::vector<ExprPtr> args;  // Call arguments; Index subscripts (1 or 2)
};

enum class StmtKind {
    Block, Var, Assign, IncDec, Expr, If, While, For, Repeat, DoUntil, Switch, With, Break, Continue, Return, Exit,
};

struct SwitchCase {
    ExprPtr value;  // null for default
    std::vector<StmtPtr> body;
};

struct Stmt {
    StmtKind kind;
    int pos = 0;
    std::vector<StmtPtr> body;                           // Block
    std::vector<std::pair<std::string, ExprPtr>> vars;   // Var: names with optional initial values
    ExprPtr target;    // Assign, IncDec: the place written
    std::string op;    // Assign: "=", "+=", ...; IncDec: "++" or "--"
    ExprPtr value;     // Assign value, Expr expression, If/While/Repeat/DoUntil/Switch condition, With target, Return value
    StmtPtr init, step, then, otherwise, loop;  // For init/step; If then/else; loop bodies
    std::vector<SwitchCase> cases;
};

// One script (`#define name`), or an event of the game's object (`#create`,
// `#step`, `#draw`; its name is then "create", "step" or "draw").
struct Unit {
    std::string name;
    bool isEvent = false;
    std::string source;  // the section's text, positions count from its start
    std::string file;    // where it was read, for messages
    int firstLine = 1;   // the file's line of the section's first text line
    std::vector<StmtPtr> body;
};

}  // namespace qnl
