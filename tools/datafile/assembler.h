// Bytecode assembler: turns a text listing into the instruction words of one
// code entry, with the variable, function and string references left for the
// game data writer to bind (VARI and FUNC reference chains, STRG indices).
//
// Syntax, one instruction per line:
//   label:                       a label (may precede an instruction on the same line)
//   ; comment   // comment       to the end of the line
//   .args N   .flags N           argument count (0..8191) and flags (0..7) of the code entry
//   .local name                  declares the next local variable slot (locals otherwise
//                                get slots in order of first use)
//   .word 0x1234abcd             a raw 32-bit word, emitted as it is
//   .pos N                       the next instruction comes from text position N of the
//                                code's source (a line record for the debug side file)
//
// Types follow the mnemonic after dots: d double, f float, i int, l long, b bool,
// v variable, s string, ds debugger string (7), del delete (8), u undefined (9),
// e short (15), or a number 0..15. With two types, the first is bits 16-19 (the
// right operand; the source of conv; for pop, v when the value lies below the
// reference's index and target, i when it lies on top) and the second is bits
// 20-23 (the left operand; the target of conv; the type of the value pop stores).
//
//   push.d 1.5  push.f 0.5  push.i -7  push.l 1234567890123  push.b true
//   push.i &label (the label's byte offset, as the runtime's try hooks take it)
//   push.s "text\n"   push.s #3 (raw string index)   push.ds 2   push.e -3 (short field)
//   push.v <var>      push.v noref <target>          push.u (types without operand)
//   pushloc.v <name>  pushglb.v <name>  pushbltn.v <name>   pushi.e 12
//   pop.v.i <var>   pop.i.v <var>   pop.v.del <var>   pop.e.v <low byte> <high byte> (swap form)
//   dup.i 0   dup.v pick 2 (0x8002)   dup.v swap 1 2 (0x0112)   dup.v 0x1234 (raw short field)
//   conv.i.v  conv.v.b form 1
//   mul add sub div rem mod and or xor shl shr .T.T [form N]   shr.i.i unsigned
//   neg.T  not.T [form N]
//   cmp.T.T lt|le|eq|ne|ge|gt|rlt|rgt|rle|rge|in|leq|lne|seq|sne|<number>
//     (rlt..rge: runtime relational, leq/lne: loose equality, seq/sne: strict equality)
//   b label   bt label   bf label   (or a signed word offset: b +3)
//   call.i name(argc=N)   call.i #id(argc=N) (literal id, no reference)   call.v (argc=N)
//     (names may also be hook names "@@new@@" and test-support names "$PRINT")
//   pushenv label [object]   popenv label   popenv exit
//   ret.T  exit.T  popz.T (opcode 30)  popz31.T (opcode 31)  break N (0xFFFF0000 | N)
//
// Variables (<var>): target '.' [kind ':'] name ['[]'] [idoffset] [nodelete] [fromstack]
//   target: self other all noone global gself(-6) local lself(-8) obj(-9) member(-10)
//           scope(-11) lscope(-12) arg(-13) unset(-14), an integer (object index or
//           instance id), or 'stack' (the target is popped from the stack);
//   '[]' takes the array index from the stack; 'idoffset' sets bit 30 (+100000 to
//   the target); 'nodelete' sets bit 28; 'fromstack' pops the target from
//   the stack (bit 29 clear) while the short field keeps the named target,
//   as compiled array accesses carry it.
//   kind: inst, glob, local or lookup (looked up by name at load: built-in
//         variables); default by target: global -> glob, local/lself/lscope -> local,
//         gself -> lookup, anything else -> inst (lookup for names the writer was
//         told are built-in). pushloc/pushglb/pushbltn default to local/glob/lookup.
//   name '#N' writes the literal id N without a reference; for the argument target
//   the name is 'N' or 'N:K' (argument N at scope depth K), also literal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace datafile {

class AssemblyError : public std::runtime_error {
public:
    AssemblyError(int line, const std::string& message);
    int line() const { return line_; }

private:
    int line_;
};

enum class VariableKind { Auto, Instance, Global, Local, Lookup };

// A reference to a variable from the operand of the instruction at word index `word`.
struct VariableUse {
    size_t word;
    std::string name;
    VariableKind kind;
    int localSlot;  // for Local: the slot in this code's local list
};

struct FunctionUse {
    size_t word;
    std::string name;
};

struct StringUse {
    size_t word;
    std::string text;
};

struct AssembledCode {
    std::vector<uint32_t> words;
    std::vector<size_t> instructions;  // word index of every instruction (raw words excluded)
    std::vector<VariableUse> variables;
    std::vector<FunctionUse> functions;
    std::vector<StringUse> strings;
    std::vector<std::string> locals;           // local variable names, in slot order
    std::map<std::string, uint32_t> labels;    // label name -> byte offset
    std::vector<std::pair<uint32_t, uint32_t>> lines;  // {byte offset, text position}, from .pos
    int argumentCount = 0;
    int flags = 0;
    size_t byteLength() const { return words.size() * 4; }
};

// Throws AssemblyError (with the 1-based line) on any malformed line.
AssembledCode Assemble(std::string_view source);

}  // namespace datafile
