// The bytecode assembler. Instruction words use the current opcode numbering;
// the writer renumbers them for older files.
#include "datafile/assembler.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace datafile {

// Turns assembly text into an AssembledCode: instruction words plus lists of the labels,
// variables, functions and strings they refer to. Source is read line by line; a line may define
// one label and then hold one directive or one instruction. An instruction first reserves its word
// as zero, then its operands are parsed, and its opcode, types and short field are ORed in last.
// References to labels are queued and patched after the last line, so a label may be used before
// it is defined. A source error throws AssemblyError with its line number.
AssemblyError::AssemblyError(int line, const std::string& message)
    : std::runtime_error("line " + std::to_string(line) + ": " + message), line_(line) {}

namespace {

// The value becomes the top byte of the instruction word. Values up to 31 use bits 24-28 only,
// which keeps them clear of kOperandFlag in bit 30.
enum Op : uint32_t {
    kPush = 0, kPushLoc = 1, kPushGlb = 2, kPushBltn = 3, kPushI = 4, kPop = 5, kDup = 6,
    kConv = 7, kMul = 8, kDiv = 9, kRem = 10, kMod = 11, kAdd = 12, kSub = 13, kAnd = 14,
    kOr = 15, kXor = 16, kNeg = 17, kNot = 18, kShl = 19, kShr = 20, kCmp = 21, kB = 22,
    kBT = 23, kBF = 24, kCall = 25, kPushEnv = 26, kPopEnv = 27, kRet = 28, kExit = 29,
    kPopz = 30, kPopz31 = 31,
};

// Type codes go into 4-bit fields of the instruction word, so they must stay within 0..15. A code
// with no enumerator here can still be written in source; pushOperand() then accepts no operand
// for it.
enum Type : int { kDouble = 0, kFloat = 1, kInt = 2, kLong = 3, kBool = 4, kVar = 5, kString = 6,
                  kDebugString = 7, kShort = 15 };

// Set in an instruction word when operand words follow it. A small value kept in the short field
// does not count as an operand.
constexpr uint32_t kOperandFlag = 1u << 30;

struct Mnemonic {
    const char* name;
    uint32_t opcode;
    // Bounds on the dot-separated type suffixes: "pushi.e" has one, "conv.i.v" has two, and "dup"
    // accepts either count.
    int minTypes, maxTypes;
};

// Names must be lower case, because instruction() lowers the source text before it compares.
// "break" and "popz31" share opcode 31, so code that must tell them apart has to look at the
// mnemonic.
const Mnemonic kMnemonics[] = {
    {"push", kPush, 1, 1},      {"pushloc", kPushLoc, 1, 1}, {"pushglb", kPushGlb, 1, 1},
    {"pushbltn", kPushBltn, 1, 1}, {"pushi", kPushI, 1, 1}, {"pop", kPop, 2, 2},
    {"dup", kDup, 1, 2},        {"conv", kConv, 2, 2},       {"mul", kMul, 2, 2},
    {"div", kDiv, 2, 2},        {"rem", kRem, 2, 2},         {"mod", kMod, 2, 2},
    {"add", kAdd, 2, 2},        {"sub", kSub, 2, 2},         {"and", kAnd, 2, 2},
    {"or", kOr, 2, 2},          {"xor", kXor, 2, 2},         {"neg", kNeg, 1, 1},
    {"not", kNot, 1, 1},        {"shl", kShl, 2, 2},         {"shr", kShr, 2, 2},
    {"cmp", kCmp, 2, 2},        {"b", kB, 0, 0},             {"bt", kBT, 0, 0},
    {"bf", kBF, 0, 0},          {"call", kCall, 1, 1},       {"pushenv", kPushEnv, 0, 0},
    {"popenv", kPopEnv, 0, 0},  {"ret", kRet, 1, 1},         {"exit", kExit, 1, 1},
    {"popz", kPopz, 1, 1},      {"popz31", kPopz31, 1, 1},   {"break", 31, 0, 0},
};

struct NamedValue {
    const char* name;
    int value;
};

const NamedValue kTypeNames[] = {{"d", 0}, {"f", 1}, {"i", 2}, {"l", 3}, {"b", 4}, {"v", 5},
                                 {"s", 6}, {"ds", 7}, {"del", 8}, {"u", 9}, {"e", 15}};

// These values are stored in bits 8-11 of the instruction word, so 15 is the largest that fits.
const NamedValue kCmpKinds[] = {{"lt", 1}, {"le", 2}, {"eq", 3}, {"ne", 4}, {"ge", 5},
                                {"gt", 6}, {"rlt", 7}, {"rgt", 8}, {"rle", 9}, {"rge", 10},
                                {"in", 11}, {"leq", 12}, {"lne", 13}, {"seq", 14}, {"sne", 15}};

// Negative targets are stored in the short field as 16-bit two's complement: self (-1) becomes
// 0xFFFF and arg (-13) becomes 0xFFF3.
const NamedValue kTargets[] = {{"self", -1},   {"other", -2},   {"all", -3},    {"noone", -4},
                               {"global", -5}, {"gself", -6},   {"local", -7},  {"lself", -8},
                               {"obj", -9},    {"member", -10}, {"scope", -11}, {"lscope", -12},
                               {"arg", -13},   {"unset", -14}};

// The whole name must match, including case. An empty result is not an error by itself:
// typeCode(), variable() and the comparison code go on to try the text as a number.
std::optional<int> lookup(const NamedValue* table, size_t count, std::string_view name) {
    for (size_t i = 0; i < count; ++i)
        if (name == table[i].name) return table[i].value;
    return std::nullopt;
}

// Takes the length from the array type, so a table can grow without a separate count to update.
template <size_t N>
std::optional<int> lookup(const NamedValue (&table)[N], std::string_view name) {
    return lookup(table, N, name);
}

// The cast matters because the <cctype> functions are undefined for negative values other than
// EOF, which a plain char can hold.
bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// An empty name is rejected first, so s[0] is only read when it exists.
bool isIdentifier(std::string_view s) {
    if (s.empty() || !isIdentStart(s[0])) return false;
    for (char c : s)
        if (!isIdentChar(c)) return false;
    return true;
}

// Built-in names beyond identifiers: the runtime's hooks ("@@new@@") and the
// test-support names ("$PRINT").
bool isFunctionName(std::string_view s) {
    // A size above 4 leaves at least one character between the two "@@" pairs. "@@@@" itself falls
    // through to isIdentifier(), which rejects it.
    if (s.size() > 4 && s.substr(0, 2) == "@@" && s.substr(s.size() - 2) == "@@")
        return isIdentifier(s.substr(2, s.size() - 4));
    if (s.size() > 1 && s[0] == '$') return isIdentifier(s.substr(1));
    return isIdentifier(s);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Signed or unsigned integer with an optional sign and 0x prefix.
std::optional<int64_t> parseInteger(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    // from_chars does not accept a 0x prefix, so it is removed here. A bare "0x" keeps its prefix,
    // and the leftover 'x' then makes the parse fail.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return std::nullopt;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    // All of the text must be consumed, so "12ab" is rejected, as is a second sign in "--5".
    // Values above 64 bits also end here.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    if (negative) {
        // A magnitude of exactly 2^63 is allowed because it is the lowest int64_t. The negation
        // below is done in unsigned arithmetic, since negating that value as int64_t would
        // overflow.
        if (value > uint64_t(1) << 63) return std::nullopt;
        return static_cast<int64_t>(0 - value);
    }
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return static_cast<int64_t>(value);  // full 64-bit patterns, such as 0xFFFFFFFFFFFFFFFF
    }
    return static_cast<int64_t>(value);
}

// The sign is taken off by hand because from_chars does not accept a leading '+', and so that
// "-inf" and "-nan" work. Negating at the end keeps the sign of "-0". A value out of double's
// range, such as "1e999", gives no result.
std::optional<double> parseReal(std::string_view s) {
    bool negative = false;
    std::string_view body = s;
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (body == "inf") return negative ? -HUGE_VAL : HUGE_VAL;
    if (body == "nan") return negative ? -std::nan("") : std::nan("");
    double value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (ec != std::errc() || end != body.data() + body.size() || body.empty()) return std::nullopt;
    return negative ? -value : value;
}

// Splits off the next whitespace-separated token.
std::string_view nextToken(std::string_view& rest) {
    rest = trim(rest);
    size_t n = 0;
    while (n < rest.size() && !std::isspace(static_cast<unsigned char>(rest[n]))) ++n;
    std::string_view token = rest.substr(0, n);
    rest.remove_prefix(n);
    return token;
}

// A word to patch once all labels are known. In fixups_ it is the branch instruction itself; in
// offsetFixups_ it is the operand word after the instruction.
struct BranchFixup {
    size_t word;
    std::string label;
    int line;
};

// Holds the state of one assembly run. Instructions are referred to by their index in out.words,
// not by pointer, because the vector grows while operands are being parsed.
class Parser {
public:
    AssembledCode out;

    void run(std::string_view source) {
        int line = 0;
        size_t pos = 0;
        // The test is <= so that the text after the last newline is parsed too, even if empty. The
        // loop still ends, since without a newline pos becomes source.size() + 1.
        while (pos <= source.size()) {
            size_t nl = source.find('\n', pos);
            if (nl == std::string_view::npos) nl = source.size();
            ++line;
            line_ = line;
            parseLine(source.substr(pos, nl - pos));
            pos = nl + 1;
        }
        // The label table is complete only now. Errors use the line stored in the fixup, because
        // line_ already stands at the end of the source.
        for (const BranchFixup& f : fixups_) {
            auto it = out.labels.find(f.label);
            if (it == out.labels.end()) throw AssemblyError(f.line, "unknown label '" + f.label + "'");
            // Label positions are byte offsets and branch offsets are counted in words from the
            // branch itself. A branch at word 10 to a label at byte 48 gives (48 - 40) / 4 = 2.
            int64_t delta = (static_cast<int64_t>(it->second) - static_cast<int64_t>(f.word * 4)) / 4;
            out.words[f.word] |= branchField(delta, f.line);
        }
        // These operands take the label's absolute byte offset. The whole placeholder word is
        // replaced, unlike a branch, where the offset shares its word with other bits.
        for (const BranchFixup& f : offsetFixups_) {
            auto it = out.labels.find(f.label);
            if (it == out.labels.end()) throw AssemblyError(f.line, "unknown label '" + f.label + "'");
            out.words[f.word] = it->second;
        }
    }

private:
    int line_ = 0;
    std::vector<BranchFixup> fixups_;
    std::vector<BranchFixup> offsetFixups_;  // push.i &label

    [[noreturn]] void fail(const std::string& message) const { throw AssemblyError(line_, message); }

    // Encodes a signed word offset in the low 23 bits, so the range is -4194304..4194303. An
    // offset of -1 becomes 0x7FFFFF. The mask keeps the sign bits of negative offsets out of the
    // opcode byte.
    uint32_t branchField(int64_t words, int line) const {
        if (words < -(int64_t(1) << 22) || words >= (int64_t(1) << 22))
            throw AssemblyError(line, "branch offset out of range");
        return static_cast<uint32_t>(words) & 0x7FFFFF;
    }

    // Cuts the line at the first ';' or "//" outside a string, so a literal such as "a;b" stays
    // whole.
    static std::string_view stripComment(std::string_view text) {
        bool inString = false;
        for (size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (inString) {
                if (c == '\\') ++i;
                else if (c == '"') inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == ';' || (c == '/' && i + 1 < text.size() && text[i + 1] == '/')) {
                return text.substr(0, i);
            }
        }
        return text;
    }

    void parseLine(std::string_view text) {
        text = trim(stripComment(text));
        // Labels: "name:" at the start of the line.
        size_t n = 0;
        while (n < text.size() && isIdentChar(text[n])) ++n;
        // The text before ':' must be an identifier, so a leading digit does not make a label.
        // Only one label is taken per line; a second one would be read as an instruction.
        if (n > 0 && n < text.size() && text[n] == ':' && isIdentStart(text[0])) {
            std::string label(text.substr(0, n));
            if (out.labels.count(label)) fail("duplicate label '" + label + "'");
            // A label marks the byte offset of the next word to be emitted, whether that comes
            // from this line or a later one.
            out.labels[label] = static_cast<uint32_t>(out.words.size() * 4);
            text = trim(text.substr(n + 1));
        }
        if (text.empty()) return;
        std::string_view rest = text;
        std::string_view head = nextToken(rest);
        rest = trim(rest);
        // The text is trimmed and not empty here, so the token has at least one character.
        if (head[0] == '.') {
            directive(head, rest);
            return;
        }
        instruction(head, rest);
    }

    // Parses a number and checks that it lies within lo..hi, both included. Callers rely on this
    // check before they narrow the result to a 32-bit, 16-bit or smaller field.
    int64_t integer(std::string_view token, int64_t lo, int64_t hi, const char* what) const {
        auto v = parseInteger(token);
        if (!v || *v < lo || *v > hi) fail(std::string("expected ") + what + ", got '" + std::string(token) + "'");
        return *v;
    }

    void expectEnd(std::string_view rest) const {
        if (!trim(rest).empty()) fail("unexpected '" + std::string(trim(rest)) + "'");
    }

    // Takes one argument for any directive; expectEnd() then rejects anything after it. Directive
    // names are matched as written, without the lowering that instructions get.
    void directive(std::string_view head, std::string_view rest) {
        std::string_view arg = nextToken(rest);
        if (head == ".args") {
            out.argumentCount = static_cast<int>(integer(arg, 0, 0x1FFF, "an argument count 0..8191"));
        } else if (head == ".flags") {
            out.flags = static_cast<int>(integer(arg, 0, 7, "flags 0..7"));
        } else if (head == ".local") {
            if (!isIdentifier(arg)) fail("expected a local variable name");
            // Names that localSlot() added on first use are in this list too, so .local has to
            // come before the first use of the variable.
            for (const std::string& l : out.locals)
                if (l == arg) fail("local '" + std::string(arg) + "' declared twice");
            out.locals.emplace_back(arg);
        } else if (head == ".pos") {
            // The position applies to the next word emitted, so .pos goes before the instruction
            // it describes.
            uint32_t offset = static_cast<uint32_t>(out.words.size() * 4);
            out.lines.emplace_back(offset, static_cast<uint32_t>(integer(arg, 0, UINT32_MAX, "a text position")));
        } else if (head == ".word") {
            // Adds a raw word without going through emit(), so it takes up space in label offsets
            // but is not listed in out.instructions.
            out.words.push_back(static_cast<uint32_t>(integer(arg, INT32_MIN, UINT32_MAX, "a 32-bit word")));
        } else {
            fail("unknown directive '" + std::string(head) + "'");
        }
        expectEnd(rest);
    }

    // Accepts a type's name or its number, so "push.v" and "push.5" mean the same. The 0..15 limit
    // keeps the code within its 4-bit field.
    int typeCode(std::string_view name) const {
        if (auto t = lookup(kTypeNames, name)) return *t;
        auto v = parseInteger(name);
        if (v && *v >= 0 && *v <= 15) return static_cast<int>(*v);
        fail("unknown type '" + std::string(name) + "'");
    }

    // Records where the instruction starts. Operand words are pushed to out.words directly, so
    // out.instructions holds the starts of instructions only.
    void emit(uint32_t word) {
        out.instructions.push_back(out.words.size());
        out.words.push_back(word);
    }

    // Returns the variable's index in out.locals and adds it if it is new. With x and y declared,
    // a first use of z gets slot 2, so slot numbers depend on source order.
    int localSlot(const std::string& name) {
        for (size_t i = 0; i < out.locals.size(); ++i)
            if (out.locals[i] == name) return static_cast<int>(i);
        out.locals.push_back(name);
        return static_cast<int>(out.locals.size() - 1);
    }

    // Parses a variable operand and returns the short field (target) and operand word;
    // records the reference for the instruction at `word`.
    void variable(std::string_view rest, size_t word, VariableKind forced, uint32_t& shortField,
                  uint32_t& operand) {
        std::string_view ref = nextToken(rest);
        if (ref.empty()) fail("expected a variable");
        // The top four bits of the operand word are flags and the low 28 are left for an id or
        // reference. Both bits set here are defaults that the syntax below can clear.
        uint32_t flags = 0x80000000u | 0x20000000u;
        // A "[]" suffix clears the top flag, and it has to come off before the name is split and
        // checked.
        if (ref.size() >= 2 && ref.substr(ref.size() - 2) == "[]") {
            flags &= ~0x80000000u;
            ref.remove_suffix(2);
        }
        // Modifiers may follow the variable in any order. Each one sets or clears a single flag,
        // so repeating one changes nothing.
        for (std::string_view mod = nextToken(rest); !mod.empty(); mod = nextToken(rest)) {
            if (mod == "idoffset") flags |= 0x40000000u;
            else if (mod == "nodelete") flags |= 0x10000000u;
            else if (mod == "fromstack") flags &= ~0x20000000u;
            else fail("unknown variable modifier '" + std::string(mod) + "'");
        }
        if (ref.empty()) fail("expected a variable name");
        size_t dot = ref.find('.', ref[0] == '-' ? 1 : 0);
        std::string_view targetText, name = ref;
        int target = -1;
        if (forced == VariableKind::Auto) {
            if (dot == std::string_view::npos) fail("expected target.name, got '" + std::string(ref) + "'");
            targetText = ref.substr(0, dot);
            name = ref.substr(dot + 1);
            // "stack.x" has the same effect on the flags as the "fromstack" modifier, and also
            // sets the target to 0.
            if (targetText == "stack") {
                flags &= ~0x20000000u;
                target = 0;
            } else if (auto t = lookup(kTargets, targetText)) {
                target = *t;
            } else {
                target = static_cast<int>(integer(targetText, -32768, 32767, "a variable target"));
            }
        } else {
            // pushloc / pushglb / pushbltn: the name alone, or with its usual target prefix.
            target = forced == VariableKind::Local ? -7 : forced == VariableKind::Global ? -5 : -6;
            // The prefix is optional and must be a known target name. The target stays the one
            // implied by the instruction, so "pushloc x" and "pushloc local.x" are encoded alike.
            if (dot != std::string_view::npos) {
                auto t = lookup(kTargets, ref.substr(0, dot));
                if (!t) fail("unexpected target in '" + std::string(ref) + "'");
                name = ref.substr(dot + 1);
            }
        }
        shortField = static_cast<uint16_t>(target);
        // For "arg.3:1", n is 3 and k is 1, so the low bits are 3 | 1 << 8 = 0x103 and the operand
        // is 0xA0000103 with the default flags. No entry goes into out.variables, since there is
        // no name to resolve.
        if (target == -13) {  // argument n at scope depth k: a packed literal
            size_t colon = name.find(':');
            int64_t n = integer(name.substr(0, colon), 0, 255, "an argument number");
            int64_t k = colon == std::string_view::npos ? 0 : integer(name.substr(colon + 1), 0, 255, "a scope depth");
            operand = flags | static_cast<uint32_t>(n | (k << 8));
            return;
        }
        // "#id" writes the low 28 bits directly and records no reference. The limit of 0x0FFFFFFF
        // keeps the id from running into the flags.
        if (!name.empty() && name[0] == '#') {
            operand = flags | (static_cast<uint32_t>(integer(name.substr(1), 0, 0x0FFFFFFF, "a variable id")));
            return;
        }
        VariableKind kind = forced;
        size_t colon = name.find(':');
        // A tag such as "glob:" in "self.glob:x" overrides the kind that the target or instruction
        // would give. The target in the short field is unchanged.
        if (colon != std::string_view::npos) {
            std::string_view tag = name.substr(0, colon);
            name = name.substr(colon + 1);
            if (tag == "inst") kind = VariableKind::Instance;
            else if (tag == "glob") kind = VariableKind::Global;
            else if (tag == "local") kind = VariableKind::Local;
            else if (tag == "lookup") kind = VariableKind::Lookup;
            else fail("unknown variable kind '" + std::string(tag) + "'");
        } else if (kind == VariableKind::Auto) {
            // Targets not covered here, such as self or an object number, leave the kind as Auto
            // in the recorded reference.
            if (target == -5) kind = VariableKind::Global;
            else if (target == -7 || target == -8 || target == -12) kind = VariableKind::Local;
            else if (target == -6) kind = VariableKind::Lookup;
        }
        if (!isIdentifier(name)) fail("bad variable name '" + std::string(name) + "'");
        VariableUse use{word, std::string(name), kind, -1};
        // Only locals get a slot; other kinds keep the -1 set above.
        if (kind == VariableKind::Local) use.localSlot = localSlot(use.name);
        out.variables.push_back(std::move(use));
        operand = flags;  // the reference chain fills the low bits
    }

    // Appends the operand words of a push, or fills shortField for a 16-bit value. It must run
    // after the instruction word is emitted, because operand words have to follow directly behind
    // it.
    void pushOperand(int type, std::string_view rest, size_t word, uint32_t& shortField) {
        std::string_view token = trim(rest);
        switch (type) {
            case kDouble: {
                auto v = parseReal(token);
                if (!v) fail("expected a number");
                uint64_t bits;
                std::memcpy(&bits, &*v, 8);
                // The low half goes first. For 1.0 the bits are 0x3FF0000000000000, so the words
                // are 0 and 0x3FF00000.
                out.words.push_back(static_cast<uint32_t>(bits));
                out.words.push_back(static_cast<uint32_t>(bits >> 32));
                return;
            }
            case kFloat: {
                auto v = parseReal(token);
                if (!v) fail("expected a number");
                // The text is parsed as a double and then rounded to float, so 1.0 is stored as
                // 0x3F800000.
                float f = static_cast<float>(*v);
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                out.words.push_back(bits);
                return;
            }
            case kInt:
                if (!token.empty() && token[0] == '&') {
                    // A label's byte offset, filled in once every label is known.
                    std::string label(token.substr(1));
                    if (!isIdentifier(label)) fail("bad label '" + label + "'");
                    // The index is taken before the placeholder is pushed, so it names the operand
                    // word and not the instruction before it.
                    offsetFixups_.push_back({out.words.size(), label, line_});
                    out.words.push_back(0);
                    return;
                }
                // Accepts signed and unsigned spellings of the same bits: -1 and 4294967295 both
                // give 0xFFFFFFFF.
                out.words.push_back(static_cast<uint32_t>(integer(token, INT32_MIN, UINT32_MAX, "a 32-bit integer")));
                return;
            case kLong: {
                auto v = parseInteger(token);
                if (!v) fail("expected a 64-bit integer");
                uint64_t bits = static_cast<uint64_t>(*v);
                out.words.push_back(static_cast<uint32_t>(bits));
                out.words.push_back(static_cast<uint32_t>(bits >> 32));
                return;
            }
            case kBool: {
                uint32_t v = token == "true" ? 1 : token == "false" ? 0
                           : static_cast<uint32_t>(integer(token, INT32_MIN, UINT32_MAX, "true, false or an integer"));
                out.words.push_back(v);
                return;
            }
            case kString: {
                // "#5" writes a string index as it stands. A quoted literal instead records its
                // text against the instruction and leaves 0 in the operand word.
                if (!token.empty() && token[0] == '#') {
                    out.words.push_back(static_cast<uint32_t>(integer(token.substr(1), 0, UINT32_MAX, "a string index")));
                } else {
                    out.strings.push_back({word, stringLiteral(token)});
                    out.words.push_back(0);
                }
                return;
            }
            case kDebugString:
                out.words.push_back(static_cast<uint32_t>(integer(token, 0, UINT32_MAX, "a string index")));
                return;
            case kShort:
                // The value fits in the instruction word itself, so no word is added, and the
                // caller sees from the unchanged size that there is no operand.
                shortField = static_cast<uint16_t>(integer(token, -32768, 65535, "a 16-bit value"));
                return;
            default:
                expectEnd(rest);
                return;
        }
    }

    // Decodes a quoted literal. The token is the whole rest of the line, so spaces inside the
    // quotes are kept and text after the closing quote is an error.
    std::string stringLiteral(std::string_view token) const {
        if (token.size() < 2 || token.front() != '"' || token.back() != '"') fail("expected a string in quotes");
        std::string s;
        for (size_t i = 1; i + 1 < token.size(); ++i) {
            char c = token[i];
            if (c == '"') fail("unescaped quote in string");
            if (c != '\\') {
                s += c;
                continue;
            }
            // Moves on to the escaped character and makes sure it is not the closing quote. In
            // "a\" the backslash is followed only by that last quote, so the literal is rejected.
            if (++i + 1 >= token.size()) fail("dangling escape in string");
            switch (token[i]) {
                case 'n': s += '\n'; break;
                case 't': s += '\t'; break;
                case 'r': s += '\r'; break;
                case '0': s += '\0'; break;
                case '\\': s += '\\'; break;
                case '"': s += '"'; break;
                default: fail(std::string("unknown escape \\") + token[i]);
            }
        }
        return s;
    }

    // "name(argc=N)", "name(N)" or "#id(argc=N)"; a callv has no name.
    void callOperand(std::string_view rest, bool withName, std::string& name, uint32_t& argc) {
        rest = trim(rest);
        size_t open = rest.find('(');
        // The search for '(' comes first, so back() is not reached when the operand is empty.
        if (open == std::string_view::npos || rest.back() != ')') fail("expected name(argc=N)");
        name = std::string(trim(rest.substr(0, open)));
        std::string_view inner = trim(rest.substr(open + 1, rest.size() - open - 2));
        if (inner.substr(0, 5) == "argc=") inner = trim(inner.substr(5));
        argc = static_cast<uint32_t>(integer(inner, 0, 65535, "an argument count"));
        if (withName && name.empty()) fail("expected a function name");
        if (!withName && !name.empty()) fail("a variable call takes no name");
    }

    // A label is queued for run() to patch, while a number is taken as a word offset from the
    // branch and written at once. The target bits of the instruction word must still be zero,
    // since both paths OR into them.
    void branchTarget(std::string_view token, size_t word) {
        if (isIdentifier(token)) {
            fixups_.push_back({word, std::string(token), line_});
        } else {
            auto v = parseInteger(token);
            if (!v) fail("expected a label or a word offset");
            out.words[word] |= branchField(*v, line_);
        }
    }

    // Assembles one instruction. The mnemonic and its types are matched in lower case, while
    // operands keep their case because they may hold names and strings.
    void instruction(std::string_view mixedCase, std::string_view rest) {
        std::string lowered(mixedCase);
        for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string_view head = lowered;
        std::vector<std::string_view> parts;
        // Splits "conv.i.v" into "conv", "i" and "v". The parts are views into lowered, which
        // therefore has to stay alive and unchanged. A trailing dot gives an empty type, which
        // typeCode() rejects.
        for (size_t pos = 0;;) {
            size_t dot = head.find('.', pos);
            parts.push_back(head.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos));
            if (dot == std::string_view::npos) break;
            pos = dot + 1;
        }
        std::string mnemonic(parts[0]);
        const Mnemonic* m = nullptr;
        for (const Mnemonic& candidate : kMnemonics)
            if (mnemonic == candidate.name) m = &candidate;
        if (!m) fail("unknown instruction '" + mnemonic + "'");
        int typeCount = static_cast<int>(parts.size()) - 1;
        if (typeCount < m->minTypes || typeCount > m->maxTypes)
            fail("'" + mnemonic + "' takes " + std::to_string(m->minTypes) +
                 (m->maxTypes != m->minTypes ? "-" + std::to_string(m->maxTypes) : "") + " type(s)");
        // A missing type counts as 0. For "dup.i" this leaves the second type field at zero.
        int t1 = typeCount > 0 ? typeCode(parts[1]) : 0;
        int t2 = typeCount > 1 ? typeCode(parts[2]) : 0;
        uint32_t op = m->opcode;
        size_t word = out.words.size();
        uint32_t shortField = 0;
        uint32_t middle = 0;  // bits 8-11: comparison kind or form
        bool operand = false;
        uint32_t operandWord = 0;
        // Reserves the word now, so operand words land behind it and the branch code can OR bits
        // into it. The remaining fields are added at the end of this method.
        emit(0);

        // Reads the optional "form N" and, if allowed, "unsigned" until the operand text runs out.
        // The results go to bits 8-11 and bit 15, so the two can be combined.
        auto formOption = [&](std::string_view& r, bool allowUnsigned) {
            for (std::string_view tok = nextToken(r); !tok.empty(); tok = nextToken(r)) {
                if (tok == "form") {
                    middle = static_cast<uint32_t>(integer(nextToken(r), 0, 15, "a form 0..15"));
                } else if (allowUnsigned && tok == "unsigned") {
                    shortField |= 0x8000;
                } else {
                    fail("unexpected '" + std::string(tok) + "'");
                }
            }
        };

        switch (op) {
            case kPush:
                if (t1 == kVar) {
                    std::string_view r = rest;
                    // "push.v noref self" stores only the target: no operand word follows and no
                    // variable is recorded. Reading from a copy leaves rest whole for variable()
                    // in the other case.
                    if (nextToken(r) == "noref") {
                        std::string_view t = nextToken(r);
                        auto named = lookup(kTargets, t);
                        shortField = static_cast<uint16_t>(named ? *named : integer(t, -32768, 32767, "a target"));
                        expectEnd(r);
                    } else {
                        variable(rest, word, VariableKind::Auto, shortField, operandWord);
                        operand = true;
                    }
                } else {
                    size_t before = out.words.size();
                    pushOperand(t1, rest, word, shortField);
                    // pushOperand() adds its own words, so growth of the vector shows whether the
                    // operand flag is needed.
                    operand = out.words.size() > before;
                }
                break;
            case kPushLoc:
            case kPushGlb:
            case kPushBltn: {
                VariableKind k = op == kPushLoc ? VariableKind::Local
                               : op == kPushGlb ? VariableKind::Global : VariableKind::Lookup;
                variable(rest, word, k, shortField, operandWord);
                operand = true;
                break;
            }
            case kPushI:
                // The range covers both signed and unsigned spellings, so -1 and 65535 both store
                // 0xFFFF.
                shortField = static_cast<uint16_t>(integer(trim(rest), -32768, 65535, "a 16-bit value"));
                break;
            case kPop:
                if (t1 == kInt || t1 == kVar) {
                    variable(rest, word, VariableKind::Auto, shortField, operandWord);
                    operand = true;
                } else if (t1 == kShort) {
                    std::string_view r = rest;
                    // Packs two bytes, low one first: "pop.e.v 5 6" gives 0x0605. The second may
                    // be left out and is then 0; the masks keep a negative byte from spilling
                    // over, so -1 becomes 0xFF.
                    int64_t lo = integer(nextToken(r), -128, 255, "a byte");
                    std::string_view hiText = nextToken(r);
                    int64_t hi = hiText.empty() ? 0 : integer(hiText, -128, 255, "a byte");
                    expectEnd(r);
                    shortField = static_cast<uint32_t>((hi & 0xFF) << 8 | (lo & 0xFF));
                } else {
                    expectEnd(rest);
                }
                break;
            case kDup: {
                std::string_view r = rest;
                std::string_view tok = nextToken(r);
                if (tok == "pick") {
                    // Bit 15 marks the pick form, which leaves 15 bits for the depth: "pick 3"
                    // gives 0x8003.
                    shortField = 0x8000 | static_cast<uint32_t>(integer(nextToken(r), 0, 0x7FFF, "a depth"));
                } else if (tok == "swap") {
                    int64_t a = integer(nextToken(r), 0, 15, "a count 0..15");
                    int64_t b = integer(nextToken(r), 0, 15, "a count 0..15");
                    // Bit 8 marks the swap form and each count takes four bits: "swap 4 5" gives
                    // 0x145.
                    shortField = 0x100 | static_cast<uint32_t>(a << 4 | b);
                } else {
                    // A plain dup needs its count written out, since an empty token does not parse
                    // as a number.
                    shortField = static_cast<uint16_t>(integer(tok, 0, 0xFFFF, "a count"));
                }
                expectEnd(r);
                break;
            }
            case kConv:
            case kMul: case kDiv: case kRem: case kMod: case kAdd: case kSub:
            case kAnd: case kOr: case kXor: case kNeg: case kNot: case kShl: case kShr: {
                std::string_view r = rest;
                formOption(r, op == kShr);
                break;
            }
            case kCmp: {
                std::string_view r = rest;
                std::string_view tok = nextToken(r);
                // Either a name or a raw number 0..15 will do: "lt" and "1" give the same word.
                auto kind = lookup(kCmpKinds, tok);
                middle = kind ? static_cast<uint32_t>(*kind)
                              : static_cast<uint32_t>(integer(tok, 0, 15, "a comparison kind"));
                expectEnd(r);
                break;
            }
            case kB: case kBT: case kBF: {
                std::string_view r = rest;
                branchTarget(nextToken(r), word);
                expectEnd(r);
                break;
            }
            case kPushEnv: {
                std::string_view r = rest;
                branchTarget(nextToken(r), word);
                std::string_view tok = nextToken(r);
                // Bit 23 lies just above the 23-bit branch offset, so this flag and a label
                // patched in later do not disturb each other.
                if (tok == "object") out.words[word] |= 0x800000;
                else if (!tok.empty()) fail("unexpected '" + std::string(tok) + "'");
                expectEnd(r);
                break;
            }
            case kPopEnv: {
                std::string_view r = rest;
                std::string_view tok = nextToken(r);
                // "exit" takes the place of a target: it sets bits 20-23 and queues no fixup.
                if (tok == "exit") out.words[word] |= 0xF00000;
                else branchTarget(tok, word);
                expectEnd(r);
                break;
            }
            case kCall: {
                std::string name;
                uint32_t argc = 0;
                callOperand(rest, t1 != kVar, name, argc);
                shortField = argc;
                // A call.v keeps only its argument count, in the short field. The other calls also
                // carry a function operand word, which stays 0 for a named function and is listed
                // in out.functions.
                if (t1 != kVar) {
                    operand = true;
                    // callOperand() has already rejected an empty name for this form, so the first
                    // character exists.
                    if (name[0] == '#') {
                        operandWord = static_cast<uint32_t>(integer(name.substr(1), INT32_MIN, UINT32_MAX, "a function id"));
                    } else {
                        if (!isFunctionName(name)) fail("bad function name '" + name + "'");
                        out.functions.push_back({word, name});
                    }
                }
                break;
            }
            default:
                break;
        }

        // A break fills the whole word itself: sub-code -1 gives 0xFFFFFFFF. It must return before
        // the checks below, where its shared opcode 31 would make expectEnd() reject the sub-code.
        if (mnemonic == "break") {
            int64_t sub = integer(trim(rest), -32768, 65535, "a break sub-code");
            out.words[word] = 0xFFFF0000u | static_cast<uint16_t>(sub);
            return;
        }
        if (op == kRet || op == kExit || op == kPopz || op == kPopz31) expectEnd(rest);
        bool isBranch = op == kB || op == kBT || op == kBF || op == kPushEnv || op == kPopEnv;
        uint32_t w = op << 24;
        // Branches skip the type and short fields, because bits 0-22 hold their offset and bit 23
        // may hold a flag.
        if (!isBranch) {
            // "cmp.i.v lt" has opcode 0x15, t1 = 2, t2 = 5 and middle = 1, which gives 0x15520100.
            // The second type sits above the first. Bits 8-11 belong to both middle and
            // shortField, so an instruction must not use them for both.
            w |= static_cast<uint32_t>(t2) << 20 | static_cast<uint32_t>(t1) << 16 | middle << 8 | shortField;
        }
        // ORs rather than assigns, because a numeric branch offset or an environment flag may
        // already be in the word.
        out.words[word] |= w;
        if (operand) {
            out.words[word] |= kOperandFlag;
            // A push of a constant has already appended its words in pushOperand(). The other
            // operands are appended here, so "pop.v.v self.x" becomes 0x4555FFFF followed by
            // 0xA0000000.
            if (op != kPush || t1 == kVar) out.words.push_back(operandWord);
        }
    }
};

}  // namespace

// Uses a new Parser for each call, so labels, locals and fixups do not carry over. If an
// AssemblyError is thrown, the caller gets no partial result.
AssembledCode Assemble(std::string_view source) {
    Parser p;
    p.run(source);
    // The move is written out because returning a member of a local object would otherwise copy
    // it.
    return std::move(p.out);
}

}  // namespace datafile
