/*
 * Turns source text into units holding statement trees, in two passes that share the parser's
 * macro table. collectMacros goes through a file line by line and stores macros, object names and
 * the room speed; it has to see a macro before parseFile meets its use. parseFile cuts the text
 * into sections, and for each a Lexer makes the token list with macros already replaced.
 * SectionParser walks that list by recursive descent, from statements through the operator levels
 * down to single values. Tokens and tree nodes carry offsets into the section's text, which
 * Lexer::fail turns into line numbers.
 */
#include "qnl/qnl_parser.h"

#include <cctype>
#include <cstdlib>
#include <set>

namespace qnl {
namespace {

// Lexer::next takes the first entry that matches, so a longer sign must stand before its own
// beginnings. With "<" first in the list, "<<=" would fall apart into "<", "<" and "=".
const char* const kPuncts[] = {"<<=", ">>=", "&&", "||", "^^", "==", "!=", "<=", ">=", "<<", ">>", "+=", "-=", "*=",
                               "/=", "%=", "&=", "|=", "^=", "++", "--", "[@", "(", ")", "{", "}", "[", "]", ",",
                               ";", ".", "+", "-", "*", "/", "%", "<", ">", "=", "!", "~", "&", "|", "^", "?", ":"};

// Cuts one piece of text into tokens. It only views the text and refers to the macro table, so
// both must outlive it.
class Lexer {
public:
    Lexer(std::string_view text, const std::map<std::string, std::vector<Token>>& macros, int firstLine,
          const std::string& file)
        : text_(text), macros_(macros), firstLine_(firstLine), file_(file) {}

    [[noreturn]] void fail(int pos, const std::string& message) const {
        int line = firstLine_;
        for (int i = 0; i < pos && i < static_cast<int>(text_.size()); ++i)
            if (text_[i] == '\n') ++line;
        throw CompileError(file_ + ":" + std::to_string(line) + ": " + message);
    }

    // Replaces macro names while collecting. Inserted tokens are not looked up again, as names in
    // a macro's body were replaced when collectMacros stored it; an empty body makes the name
    // vanish. The list ends with the End token, which SectionParser relies on.
    std::vector<Token> tokens() {
        std::vector<Token> out;
        while (true) {
            Token t = next();
            if (t.kind == Token::Name) {
                auto m = macros_.find(t.text);
                if (m != macros_.end()) {
                    for (Token mt : m->second) {
                        // The token's own offset means nothing in this text; with the offset of
                        // the use, errors point there.
                        mt.pos = t.pos;
                        out.push_back(mt);
                    }
                    continue;
                }
            }
            out.push_back(t);
            if (t.kind == Token::End) return out;
        }
    }

    // Gives the next token with macros left as names. At the end of the text the untouched default
    // token serves as End.
    Token next() {
        skipSpace();
        Token t;
        t.pos = static_cast<int>(i_);
        if (i_ >= text_.size()) return t;
        const char c = text_[i_];
        // A dot starts a number only before a digit: .5 is a number, while the dot in a.b falls
        // through to the signs.
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '.' && i_ + 1 < text_.size() && std::isdigit(static_cast<unsigned char>(text_[i_ + 1])))) {
            return number(t);
        }
        if (c == '$' || (c == '0' && i_ + 1 < text_.size() && (text_[i_ + 1] == 'x' || text_[i_ + 1] == 'X'))) {
            return number(t);
        }
        // The cast is needed because the character functions are undefined for negative values,
        // which bytes above 127 have where char is signed.
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t j = i_;
            while (j < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[j])) || text_[j] == '_')) ++j;
            t.kind = Token::Name;
            t.text = std::string(text_.substr(i_, j - i_));
            i_ = j;
            return t;
        }
        if (c == '"' || c == '\'') return string(t, c);
        for (const char* p : kPuncts) {
            std::string_view ps(p);
            if (text_.substr(i_, ps.size()) == ps) {
                t.kind = Token::Punct;
                t.text = p;
                i_ += ps.size();
                return t;
            }
        }
        fail(t.pos, std::string("unexpected character '") + c + "'");
    }

private:
    void skipSpace() {
        while (i_ < text_.size()) {
            const char c = text_[i_];
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++i_;
            } else if (text_.substr(i_, 2) == "//") {
                while (i_ < text_.size() && text_[i_] != '\n') ++i_;
            } else if (text_.substr(i_, 2) == "/*") {
                // The search starts behind the two opening characters, so their star cannot also
                // serve as the closing one.
                const size_t end = text_.find("*/", i_ + 2);
                if (end == std::string_view::npos) fail(static_cast<int>(i_), "unterminated comment");
                i_ = end + 2;
            } else {
                return;
            }
        }
    }

    // Tells hexadecimal from decimal itself and moves i_ behind the digits. isInt records how the
    // number was written, not its value: 5 and $FF (255) have it, 5.0 and 2e3 do not.
    Token number(Token t) {
        t.kind = Token::Number;
        size_t j = i_;
        if (text_[j] == '$' || (text_[j] == '0' && j + 1 < text_.size() && (text_[j + 1] == 'x' || text_[j + 1] == 'X'))) {
            j += text_[j] == '$' ? 1 : 2;
            const size_t start = j;
            while (j < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[j]))) ++j;
            if (j == start) fail(t.pos, "expected hexadecimal digits");
            t.number = static_cast<double>(std::strtoull(std::string(text_.substr(start, j - start)).c_str(), nullptr, 16));
            t.isInt = true;
        } else {
            bool fraction = false;
            while (j < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[j])) || text_[j] == '.')) {
                if (text_[j] == '.') {
                    // A second dot ends the number: 1.2.3 gives 1.2 and then .3.
                    if (fraction) break;
                    fraction = true;
                }
                ++j;
            }
            if (j < text_.size() && (text_[j] == 'e' || text_[j] == 'E')) {
                // k looks ahead while j stays put, so an e without digits is left alone: 2e3 is
                // 2000, but 2em is the number 2 followed by the name em.
                size_t k = j + 1;
                if (k < text_.size() && (text_[k] == '+' || text_[k] == '-')) ++k;
                if (k < text_.size() && std::isdigit(static_cast<unsigned char>(text_[k]))) {
                    fraction = true;
                    j = k;
                    while (j < text_.size() && std::isdigit(static_cast<unsigned char>(text_[j]))) ++j;
                }
            }
            t.number = std::strtod(std::string(text_.substr(i_, j - i_)).c_str(), nullptr);
            t.isInt = !fraction;
        }
        t.text = std::string(text_.substr(i_, j - i_));
        i_ = j;
        return t;
    }

    // Only the quote that opened the string closes it, so the other kind can stand inside
    // unescaped. The token's text is the decoded content without quotes, line breaks included.
    Token string(Token t, char quote) {
        t.kind = Token::String;
        size_t j = i_ + 1;
        while (true) {
            if (j >= text_.size()) fail(t.pos, "unterminated string");
            const char c = text_[j];
            if (c == quote) break;
            if (c == '\\' && j + 1 < text_.size()) {
                const char e = text_[j + 1];
                // An escaped character other than n, t and r stands for itself, which covers the
                // escaped quote and the doubled backslash.
                t.text += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
                j += 2;
                continue;
            }
            t.text += c;
            ++j;
        }
        i_ = j + 1;
        return t;
    }

    std::string_view text_;
    size_t i_ = 0;
    const std::map<std::string, std::vector<Token>>& macros_;
    int firstLine_;
    std::string file_;
};

// Binary operators by precedence level, loosest first (&& and || apart).
const std::vector<std::vector<std::string>> kLevels = {
    {"|"}, {"^"}, {"&"}, {"==", "!=", "="}, {"<", "<=", ">", ">="}, {"<<", ">>"}, {"+", "-"},
    {"*", "/", "%", "div", "mod"},
};

// Parses one section's tokens. k_ is the next unread token and never passes End, since only
// matched names, signs and literals are stepped over. Each parse method starts at the first token
// of its construct and leaves k_ behind the last; a mismatch throws, so no half-built tree is
// returned. The lexer is kept only to locate errors.
class SectionParser {
public:
    SectionParser(std::vector<Token> tokens, const Lexer& lexer) : t_(std::move(tokens)), lexer_(lexer) {}

    std::vector<StmtPtr> statements() {
        std::vector<StmtPtr> out;
        while (peek().kind != Token::End) out.push_back(statement());
        return out;
    }

private:
    // Clamped to the last token, so looking beyond the end gives End. The list must not be empty.
    const Token& peek(int ahead = 0) const { return t_[std::min(k_ + ahead, t_.size() - 1)]; }
    // The kind is checked as well, because a string token holding "if" has the same text as the
    // keyword.
    bool is(const char* text, int ahead = 0) const {
        const Token& t = peek(ahead);
        return (t.kind == Token::Punct || t.kind == Token::Name) && t.text == text;
    }
    bool accept(const char* text) {
        if (!is(text)) return false;
        ++k_;
        return true;
    }
    [[noreturn]] void fail(const std::string& message) const { lexer_.fail(peek().pos, message); }
    void expect(const char* text) {
        if (!accept(text)) fail(std::string("expected '") + text + "', got '" + describe(peek()) + "'");
    }
    static std::string describe(const Token& t) { return t.kind == Token::End ? "end of section" : t.text; }
    std::string name() {
        if (peek().kind != Token::Name) fail("expected a name, got '" + describe(peek()) + "'");
        return t_[k_++].text;
    }
    // Takes none, one or many, which makes the semicolon after a statement optional.
    void semicolons() {
        while (accept(";")) {
        }
    }

    static StmtPtr make(StmtKind kind, int pos) {
        auto s = std::make_unique<Stmt>();
        s->kind = kind;
        s->pos = pos;
        return s;
    }
    static ExprPtr makeExpr(ExprKind kind, int pos) {
        auto e = std::make_unique<Expr>();
        e->kind = kind;
        e->pos = pos;
        return e;
    }

    StmtPtr block() {
        auto s = make(StmtKind::Block, peek().pos);
        expect("{");
        while (!accept("}")) {
            if (peek().kind == Token::End) fail("expected '}'");
            s->body.push_back(statement());
        }
        return s;
    }

    // Parentheses around a condition are optional, being just a bracketed expression. In `if a = 1
    // then` the = is a comparison, as binary() reads it.
    ExprPtr condition() {
        return expr();
    }

    // Picks the form by its first token and leaves everything without a keyword to simple(). Line
    // breaks have no meaning, so each form has to find its own end.
    StmtPtr statement() {
        const int pos = peek().pos;
        if (is("{")) {
            auto s = block();
            semicolons();
            return s;
        }
        if (is("var")) {
            auto s = varDeclaration();
            semicolons();
            return s;
        }
        if (accept("if")) {
            auto s = make(StmtKind::If, pos);
            s->value = condition();
            accept("then");
            s->then = statement();
            // The body has swallowed its semicolons, so an else is seen right behind it. It goes
            // with the nearest if, because the inner statement() call meets it first.
            if (accept("else")) s->otherwise = statement();
            return s;
        }
        if (accept("while")) {
            auto s = make(StmtKind::While, pos);
            s->value = condition();
            accept("do");
            s->loop = statement();
            return s;
        }
        if (accept("repeat")) {
            auto s = make(StmtKind::Repeat, pos);
            s->value = condition();
            s->loop = statement();
            return s;
        }
        if (accept("with")) {
            auto s = make(StmtKind::With, pos);
            s->value = condition();
            s->loop = statement();
            return s;
        }
        if (accept("do")) {
            auto s = make(StmtKind::DoUntil, pos);
            s->loop = statement();
            expect("until");
            s->value = condition();
            semicolons();
            return s;
        }
        if (accept("for")) {
            auto s = make(StmtKind::For, pos);
            expect("(");
            // simple() leaves the semicolon alone because the head requires both of them here. A
            // part left out stays null, as all three do in `for (;;)`.
            if (!is(";")) s->init = simple(true);
            expect(";");
            if (!is(";")) s->value = expr();
            expect(";");
            if (!is(")")) s->step = simple(false);
            expect(")");
            s->loop = statement();
            return s;
        }
        if (accept("switch")) {
            auto s = make(StmtKind::Switch, pos);
            s->value = condition();
            expect("{");
            while (!accept("}")) {
                SwitchCase c;
                // The default label is the entry whose value stays null.
                if (accept("default")) {
                    expect(":");
                } else {
                    expect("case");
                    c.value = expr();
                    expect(":");
                }
                // A body runs up to the next label, so in `case 1: case 2: f();` the first case
                // keeps its own entry with an empty body, in source order.
                while (!is("case") && !is("default") && !is("}")) {
                    if (peek().kind == Token::End) fail("expected '}'");
                    c.body.push_back(statement());
                }
                s->cases.push_back(std::move(c));
            }
            return s;
        }
        if (accept("break") || accept("continue") || accept("exit")) {
            // accept() has just stepped over the word, so it stands at k_ - 1. Whether a loop
            // surrounds it is not checked here; GenerateAssembly refuses a misplaced break.
            const std::string& w = t_[k_ - 1].text;
            auto s = make(w == "break" ? StmtKind::Break : w == "continue" ? StmtKind::Continue : StmtKind::Exit, pos);
            semicolons();
            return s;
        }
        if (accept("return")) {
            auto s = make(StmtKind::Return, pos);
            // Only ";" or "}" makes a return without a value. Otherwise what follows is read as
            // the value, even when it stands on the next line.
            if (!is(";") && !is("}")) s->value = expr();
            semicolons();
            return s;
        }
        auto s = simple(true);
        semicolons();
        return s;
    }

    // The forms that can be written to; literals, calls and operator results cannot be targets.
    static bool isPlace(const Expr& e) {
        return e.kind == ExprKind::Name || e.kind == ExprKind::Global || e.kind == ExprKind::Field ||
               e.kind == ExprKind::Index;
    }

    // `var a = 1, b` gives a with the tree for 1 and b with null. Expressions have no comma
    // operator, so the comma ends the first value. The semicolon is left to the caller, as a for
    // head needs it.
    StmtPtr varDeclaration() {
        auto s = make(StmtKind::Var, peek().pos);
        expect("var");
        do {
            std::string n = name();
            ExprPtr init;
            if (accept("=")) init = expr();
            s->vars.emplace_back(std::move(n), std::move(init));
        } while (accept(","));
        return s;
    }

    // An assignment, increment or call: the statements a for loop's head holds.
    StmtPtr simple(bool allowVar) {
        const int pos = peek().pos;
        if (allowVar && is("var")) return varDeclaration();
        // ++a and a++ end in the same IncDec node: as statements they yield no value, so which
        // side the sign stood on need not be kept.
        if (accept("++") || accept("--")) {
            auto s = make(StmtKind::IncDec, pos);
            s->op = t_[k_ - 1].text;
            s->target = postfix();
            if (!isPlace(*s->target)) fail("cannot increment this");
            return s;
        }
        // Reads postfix() and not expr(), where = counts as a comparison: `a = 1` would come back
        // as a == 1 and no assignment would be left to find.
        ExprPtr e = postfix();
        if (accept("++") || accept("--")) {
            auto s = make(StmtKind::IncDec, pos);
            s->op = t_[k_ - 1].text;
            if (!isPlace(*e)) fail("cannot increment this");
            s->target = std::move(e);
            return s;
        }
        for (const char* op : {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="}) {
            if (accept(op)) {
                if (!isPlace(*e)) fail("cannot assign to this");
                auto s = make(StmtKind::Assign, pos);
                s->op = op;
                s->target = std::move(e);
                s->value = expr();
                return s;
            }
        }
        // With no assignment or increment behind it, only a call may stand alone; a bare `a` is
        // refused.
        if (e->kind != ExprKind::Call) fail("expected a statement");
        auto s = make(StmtKind::Expr, pos);
        s->value = std::move(e);
        return s;
    }

    // Both branches are full expressions, so a chain groups to the right: a ? b : c ? d : e is a ?
    // b : (c ? d : e).
    ExprPtr expr() {
        ExprPtr c = orExpr();
        if (accept("?")) {
            auto t = makeExpr(ExprKind::Ternary, c->pos);
            t->cond = std::move(c);
            t->a = expr();
            expect(":");
            t->b = expr();
            return t;
        }
        return c;
    }

    // Operands come from the next tighter method and the loop groups to the left, so a || b && c
    // is a || (b && c), and a || b || c is (a || b) || c.
    ExprPtr orExpr() {
        ExprPtr l = andExpr();
        while (accept("||") || accept("or")) {
            auto e = makeExpr(ExprKind::Or, l->pos);
            e->a = std::move(l);
            e->b = andExpr();
            l = std::move(e);
        }
        return l;
    }

    // As xorExpr() supplies the operands, ^^ binds tighter than &&: a && b ^^ c is a && (b ^^ c).
    ExprPtr andExpr() {
        ExprPtr l = xorExpr();
        while (accept("&&") || accept("and")) {
            auto e = makeExpr(ExprKind::And, l->pos);
            e->a = std::move(l);
            e->b = xorExpr();
            l = std::move(e);
        }
        return l;
    }

    // ^^: logical exclusive or, as a comparison of the two truth values.
    ExprPtr xorExpr() {
        ExprPtr l = binary(0);
        while (accept("^^") || accept("xor")) {
            auto e = makeExpr(ExprKind::Binary, l->pos);
            e->text = "^^";
            e->a = std::move(l);
            e->b = binary(0);
            l = std::move(e);
        }
        return l;
    }

    // Handles the operators of one level and asks level + 1 for the operands; past the last level
    // unary() supplies them. In 1 + 2 * 3 the + level reads 1, then gets 2 * 3 whole as its right
    // side. That side cannot take another operator of the same level, so 8 - 3 - 2 groups as (8 -
    // 3) - 2 = 3.
    ExprPtr binary(size_t level) {
        if (level == kLevels.size()) return unary();
        ExprPtr l = binary(level + 1);
        while (true) {
            const Token& t = peek();
            std::string op;
            for (const std::string& o : kLevels[level])
                if ((t.kind == Token::Punct || t.kind == Token::Name) && t.text == o) op = o;
            if (op.empty()) return l;
            ++k_;
            auto e = makeExpr(ExprKind::Binary, l->pos);
            // The tree keeps one spelling for each operation: = is stored as == and % as mod.
            e->text = op == "=" ? "==" : op == "%" ? "mod" : op;
            e->a = std::move(l);
            e->b = binary(level + 1);
            l = std::move(e);
        }
    }

    // These operators bind tighter than the binary ones, so `not a == b` is (not a) == b, and
    // looser than suffixes, so -a[1] negates the element. Reading the operand with unary() again
    // allows stacking, as in !!a.
    ExprPtr unary() {
        const int pos = peek().pos;
        if (accept("-") || accept("!") || accept("not") || accept("~") || accept("+")) {
            std::string op = t_[k_ - 1].text;
            if (op == "not") op = "!";
            ExprPtr a = unary();
            if (op == "+") return a;
            // A minus before a literal is merged into the number and leaves isInt as it was; - -5
            // passes here twice and ends as 5. In 3 - 5 the minus is taken by binary() instead.
            if (op == "-" && a->kind == ExprKind::Number) {
                a->number = -a->number;
                a->pos = pos;
                return a;
            }
            auto e = makeExpr(ExprKind::Unary, pos);
            e->text = op;
            e->a = std::move(a);
            return e;
        }
        return postfix();
    }

    // Expects the opening bracket to be consumed already. a[i] gives one argument and a[i, j] two;
    // a third fails at the closing bracket.
    void subscripts(Expr& e) {
        e.args.push_back(expr());
        if (accept(",")) e.args.push_back(expr());
        expect("]");
    }

    // Reads one value and, behind a variable, its suffixes. Literals, bracketed expressions and
    // calls return at once, so no index or field can follow them directly.
    ExprPtr postfix() {
        const Token& t = peek();
        const int pos = t.pos;
        if (t.kind == Token::Number) {
            auto e = makeExpr(ExprKind::Number, pos);
            e->number = t.number;
            e->isInt = t.isInt;
            ++k_;
            return e;
        }
        if (t.kind == Token::String) {
            auto e = makeExpr(ExprKind::String, pos);
            e->text = t.text;
            ++k_;
            return e;
        }
        if (accept("(")) {
            ExprPtr e = expr();
            expect(")");
            return e;
        }
        if (peek().kind != Token::Name) fail("expected a value, got '" + describe(peek()) + "'");
        std::string n = name();
        ExprPtr e;
        // The dot is tried only after the word global; in a.b it is left for the loop below.
        // Without a dot, global is read like other names.
        if (n == "global" && accept(".")) {
            e = makeExpr(ExprKind::Global, pos);
            e->text = name();
        } else if (accept("(")) {
            e = makeExpr(ExprKind::Call, pos);
            e->text = n;
            if (!accept(")")) {
                do e->args.push_back(expr());
                while (accept(","));
                expect(")");
            }
            return e;
        } else {
            e = makeExpr(ExprKind::Name, pos);
            e->text = n;
        }
        while (true) {
            if (is("[") || is("[@")) {
                // An Index node is not in this list, so a[1][2] is refused, while a[1].b[2] passes
                // because the field b comes between.
                if (e->kind != ExprKind::Name && e->kind != ExprKind::Global && e->kind != ExprKind::Field)
                    fail("only a variable can be indexed");
                auto ix = makeExpr(ExprKind::Index, e->pos);
                ix->accessor = peek().text == "[@";
                ++k_;
                // The Index node takes over the name and, for a field, the instance expression;
                // the old node is dropped. For o.list[3] the loop first builds the field list of
                // o, then an Index with text "list", o in a and 3 in args.
                ix->text = e->text;
                ix->global = e->kind == ExprKind::Global;
                if (e->kind == ExprKind::Field) ix->a = std::move(e->a);
                subscripts(*ix);
                e = std::move(ix);
            } else if (accept(".")) {
                auto f = makeExpr(ExprKind::Field, e->pos);
                f->text = name();
                f->a = std::move(e);
                e = std::move(f);
            } else {
                return e;
            }
        }
    }

    std::vector<Token> t_;
    size_t k_ = 0;
    const Lexer& lexer_;
};

}  // namespace

// Adds one file's directives to what earlier calls stored, so the order of calls decides the
// object numbers. Directive lines count wherever they stand, within sections too.
void Parser::collectMacros(std::string_view text, const std::string& fileName) {
    int line = 1;
    size_t i = 0;
    // With <= an empty text or a last line without a newline still gets its turn; i = end + 1 then
    // passes the size and ends the loop.
    while (i <= text.size()) {
        size_t end = text.find('\n', i);
        if (end == std::string_view::npos) end = text.size();
        std::string_view l = text.substr(i, end - i);
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
        if (l.substr(0, 7) == "#object" || l.substr(0, 11) == "#room_speed") {
            // An object's name stands for its index (the game's own object is 0).
            const bool object = l[1] == 'o';
            Lexer lexer(l.substr(object ? 7 : 11), macros_, line, fileName);
            // next() does not replace macros, so an object's name arrives as written, and the room
            // speed must be a literal: a macro's name is refused, as are 30.0 and 0.
            const Token t = lexer.next();
            if (object ? t.kind != Token::Name : (t.kind != Token::Number || !t.isInt || t.number < 1))
                throw CompileError(fileName + ":" + std::to_string(line) +
                                   (object ? ": #object needs a name" : ": #room_speed needs a whole number"));
            if (object) {
                Token index;
                index.kind = Token::Number;
                index.isInt = true;
                // The first #object gets 1, the second 2. BuildGame adds them after its own object
                // in the order of objects_, which must stay so for the numbers to fit.
                index.number = static_cast<double>(objects_.size() + 1);
                index.text = std::to_string(objects_.size() + 1);
                macros_[t.text] = {index};
                objects_.push_back(t.text);
            } else {
                roomSpeed_ = static_cast<int>(t.number);
            }
        } else if (l.substr(0, 6) == "#macro") {
            std::string body(l.substr(6));
            Lexer lexer(body, macros_, line, fileName);
            // Macros known so far are replaced right here, so one macro can build on those above
            // it. The result is a plain token list without brackets: with A as 2 and B as A + 1, B
            // * 3 reads 2 + 1 * 3 and gives 5, not 9.
            std::vector<Token> tokens = lexer.tokens();
            // Left in, the End token would stop SectionParser in the middle of a section that uses
            // the macro.
            tokens.pop_back();  // End
            if (tokens.empty() || tokens[0].kind != Token::Name)
                throw CompileError(fileName + ":" + std::to_string(line) + ": #macro needs a name");
            std::string macroName = tokens[0].text;
            tokens.erase(tokens.begin());
            macros_[macroName] = tokens;
        }
        ++line;
        i = end + 1;
    }
}

// Gathers lines in current and parses them once the next header or the end of the file closes the
// section. Each unit owns its source text, so it does not depend on the text passed in.
std::vector<Unit> Parser::parseFile(std::string_view text, const std::string& fileName) {
    std::vector<Unit> units;
    // Sections start at lines "#define name", "#create", "#step" and "#draw"; "#macro" lines
    // are read where they stand and blanked out of the section text.
    std::string current;
    int line = 1, sectionLine = 1;
    Unit* unit = nullptr;
    auto finish = [&] {
        if (unit == nullptr) {
            // Comments may stand before the first section, code may not.
            Lexer lexer(current, macros_, 1, fileName);
            const Token first = lexer.next();
            if (first.kind != Token::End) lexer.fail(first.pos, "code before the first #define or #create");
            return;
        }
        unit->source = current;
        unit->file = fileName;
        unit->firstLine = sectionLine;
        // Reads the unit's own copy, so offsets in the tree fit the text, file and firstLine
        // stored beside it.
        Lexer lexer(unit->source, macros_, sectionLine, fileName);
        SectionParser parser(lexer.tokens(), lexer);
        unit->body = parser.statements();
    };
    size_t i = 0;
    while (i <= text.size()) {
        size_t end = text.find('\n', i);
        if (end == std::string_view::npos) end = text.size();
        std::string_view l = text.substr(i, end - i);
        std::string_view trimmed = l;
        while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
        while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.remove_suffix(1);
        const bool other = trimmed.substr(0, 7) == "#other " || trimmed.substr(0, 7) == "#other\t";
        // #create, #step and #draw must fill the whole trimmed line. Trimming also drops the
        // carriage return of files with CRLF line ends.
        if (trimmed.substr(0, 7) == "#define" || trimmed == "#create" || trimmed == "#step" || trimmed == "#draw" ||
            other) {
            // Must run before emplace_back, which can move the units and leave the pointer
            // dangling; it is then taken anew from back().
            finish();
            units.emplace_back();
            unit = &units.back();
            if (other) {
                // "#other N": the Other event of subtype N (68 networking, 62 HTTP, ...).
                std::string_view n = trimmed.substr(7);
                while (!n.empty() && (n.front() == ' ' || n.front() == '\t')) n.remove_prefix(1);
                // Stays -1 for missing, non-digit or overlong input, which the range check below
                // refuses. At most three digits keep stoi from overflowing, and 062 becomes "other
                // 62", so BuildGame sees it as the same event as 62.
                int subtype = -1;
                if (!n.empty() && n.size() <= 3 && n.find_first_not_of("0123456789") == std::string_view::npos)
                    subtype = std::stoi(std::string(n));
                if (subtype < 0 || subtype > 255)
                    throw CompileError(fileName + ":" + std::to_string(line) + ": #other needs a subtype (0 to 255)");
                unit->isEvent = true;
                unit->name = "other " + std::to_string(subtype);
            } else if (trimmed.substr(0, 7) != "#define") {
                unit->isEvent = true;
                unit->name = std::string(trimmed.substr(1));
            } else {
                std::string_view n = trimmed.substr(7);
                while (!n.empty() && (n.front() == ' ' || n.front() == '\t')) n.remove_prefix(1);
                if (n.empty()) throw CompileError(fileName + ":" + std::to_string(line) + ": #define needs a name");
                unit->name = std::string(n);
            }
            current.clear();
            sectionLine = line + 1;
        } else if (trimmed.substr(0, 6) == "#macro" || trimmed.substr(0, 7) == "#object" ||
                   trimmed.substr(0, 11) == "#room_speed") {
            // An empty line takes the directive's place, so that line numbers further down stay
            // right.
            current += '\n';  // read by collectMacros
        } else {
            current += l;
            current += '\n';
        }
        ++line;
        i = end + 1;
    }
    // No header follows the last section, so it is closed here. A file holding only comments and
    // directives gives no units.
    finish();
    return units;
}

}  // namespace qnl
