/*
 * Walks an expression's bytecode once from front to back, keeping a stack of entry types instead
 * of values. Each reachable instruction pops the types it declares and pushes its result type, and
 * the first mismatch refuses the whole expression. Forward branches store a copy of the type stack
 * under their target offset, and the walk compares or adopts that copy when it gets there. Since
 * backward branches are refused, one pass is enough: the states for an offset are known before it
 * is reached.
 */
#include "net/debugger/debug_expression_check.h"

#include <cstring>
#include <map>
#include <vector>

#include "value/abi/function_registry.h"
#include "vm/interpreter/vm_bytecode.h"
#include "vm/script.h"

namespace {

// Counts entries, not bytes: a push onto a stack that already holds 256 entries is refused.
constexpr size_t kMaxEntries = 256;
constexpr uint32_t kNoIndexBit = 0x80000000u;
constexpr uint32_t kTargetInWordBit = 0x20000000u;

using Stack = std::vector<uint32_t>;  // entry types, top last

uint32_t LoadWord(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

bool IsValueType(uint32_t t) {
    return t == VMT_DOUBLE || t == VMT_FLOAT || t == VMT_INT || t == VMT_LONG || t == VMT_BOOL ||
           t == VMT_VARIABLE || t == VMT_STRING;
}

// The declared type must match the top entry exactly. An int on top does not satisfy a pop of
// double, so a conversion has to come first.
bool Pop(Stack& s, uint32_t type) {
    if (s.empty() || s.back() != type) return false;
    s.pop_back();
    return true;
}

bool Push(Stack& s, uint32_t type) {
    if (s.size() >= kMaxEntries) return false;
    s.push_back(type);
    return true;
}

// The entry the typed arithmetic leaves for the pair it declares; none for a
// pair this check does not follow.
bool ArithmeticResult(uint32_t left, uint32_t right, uint32_t* result) {
    // Long, float and bool are left out, so arithmetic on them is refused. Int with int gives int,
    // int with double gives double, and a variable with either of those or with another variable
    // gives a variable.
    auto numeric = [](uint32_t t) { return t == VMT_DOUBLE || t == VMT_INT; };
    if (left == VMT_INT && right == VMT_INT) {
        *result = VMT_INT;
    } else if (numeric(left) && numeric(right)) {
        *result = VMT_DOUBLE;
    } else if ((left == VMT_VARIABLE && (numeric(right) || right == VMT_VARIABLE)) ||
               (right == VMT_VARIABLE && numeric(left))) {
        *result = VMT_VARIABLE;
    } else {
        return false;
    }
    return true;
}

// Ids come in two ranges: registry functions from 0 up to the_numb, and scripts from 100000. With
// three scripts, 100000 to 100002 pass and 100003 does not. Negative ids fall in neither.
bool Callable(int32_t id) {
    if (id >= 0 && id < the_numb) return true;
    return id >= 100000 && id < 100000 + Script_Number();
}

}  // namespace

bool Debug_ExpressionIsSafe(const uint8_t* code, int32_t length, uint32_t stringCount) {
    if (code == nullptr || length <= 0 || length % 4 != 0) return false;
    const uint32_t n = static_cast<uint32_t>(length);
    // States that forward branches bring to later offsets.
    std::map<uint32_t, Stack> arriving;
    Stack s;
    bool reachable = true;
    for (uint32_t o = 0; o < n;) {
        const uint32_t word = LoadWord(code + o);
        const uint32_t size = VMWord_Size(word);
        // The size includes the operand, so an instruction cut off by the end stops here and the
        // operand reads at o + 4 stay inside the code. The subtraction cannot wrap because o is
        // below n.
        if (size > n - o) return false;
        auto at = arriving.find(o);
        if (at != arriving.end()) {
            // Where a branch meets the fall-through path, both must bring the same types in the
            // same order; otherwise a later pop would be right for one path and wrong for the
            // other.
            if (reachable && at->second != s) return false;
            s = at->second;
            reachable = true;
            arriving.erase(at);
        }
        // After a jump or return nothing falls through, so instructions are stepped over unchecked
        // until a recorded branch target makes the code reachable again.
        if (!reachable) {
            o += size;
            continue;
        }
        if ((word >> 24) == 0xFF) return false;
        const uint32_t op = VMWord_Opcode(word);
        const uint32_t t1 = VMWord_Type1(word), t2 = VMWord_Type2(word);
        const bool operand = VMWord_HasOperand(word);
        switch (op) {
        case OP_PUSH:
            if (t1 == VMT_VARIABLE) {
                if (!operand) return false;
                const uint32_t bits = LoadWord(code + o + 4);
                // This case pushes one entry and pops none, so it accepts just the references that
                // have both bits set.
                if ((bits & kNoIndexBit) == 0 || (bits & kTargetInWordBit) == 0) return false;
                if (!Push(s, VMT_VARIABLE)) return false;
            } else if (t1 == VMT_SHORT) {
                // A short counts as an int from here on, so the instruction that consumes it must
                // declare int.
                if (!Push(s, VMT_INT)) return false;
            } else if (t1 == VMT_STRING) {
                // The operand test comes first because the string index is read from the operand.
                // The index must be below stringCount, so with no strings every string push is
                // refused.
                if (!operand || LoadWord(code + o + 4) >= stringCount || !Push(s, VMT_STRING)) return false;
            } else if (t1 == VMT_DEBUG_STRING) {
                // This type is not a value type, so discarding it is the one use the walk accepts.
                if (!Push(s, VMT_DEBUG_STRING)) return false;
            } else if (t1 == VMT_DOUBLE || t1 == VMT_LONG || t1 == VMT_INT || t1 == VMT_FLOAT || t1 == VMT_BOOL) {
                if (!operand || !Push(s, t1)) return false;
            } else {
                return false;
            }
            break;
        case OP_PUSHLOC:
        case OP_PUSHGLB:
        case OP_PUSHBLTN:
            if (!operand || t1 != VMT_VARIABLE || !Push(s, VMT_VARIABLE)) return false;
            break;
        case OP_PUSHI:
            if (!Push(s, VMT_INT)) return false;
            break;
        case OP_CONV:
            if (VMWord_Form(word) != 0 || !IsValueType(t1) || !IsValueType(t2)) return false;
            if (!Pop(s, t1) || !Push(s, t2)) return false;
            break;
        case OP_MUL:
        case OP_DIV:
        case OP_REM:
        case OP_MOD:
        case OP_ADD:
        case OP_SUB: {
            uint32_t result;
            // The right operand is on top, so t1 is the right side and is popped first, with t2
            // below it. A double on top of an int leaves one double.
            if (VMWord_Form(word) != 0 || !ArithmeticResult(t2, t1, &result)) return false;
            if (!Pop(s, t1) || !Pop(s, t2) || !Push(s, result)) return false;
            break;
        }
        case OP_NEG:
            if (VMWord_Form(word) != 0 || !(t1 == VMT_DOUBLE || t1 == VMT_INT || t1 == VMT_VARIABLE)) return false;
            if (!Pop(s, t1) || !Push(s, t1)) return false;
            break;
        case OP_CMP: {
            const uint32_t kind = (word >> 8) & 0xFF;
            if (kind < 1 || kind > 6) return false;
            // Comparison is stricter than arithmetic: int against double is refused although both
            // are numbers, while int against int or against a variable passes. Strings are refused
            // on either side.
            const bool same = t1 == t2 && t1 != VMT_STRING && IsValueType(t1);
            const bool withVariable = (t1 == VMT_VARIABLE || t2 == VMT_VARIABLE) && IsValueType(t1) &&
                                      IsValueType(t2) && t1 != VMT_STRING && t2 != VMT_STRING;
            if (!same && !withVariable) return false;
            if (!Pop(s, t1) || !Pop(s, t2) || !Push(s, VMT_BOOL)) return false;
            break;
        }
        case OP_B:
        case OP_BT:
        case OP_BF: {
            const int32_t bytes = VMWord_BranchBytes(word);
            // Distances count from the start of the branch instruction: 12 bytes at offset 8 leads
            // to offset 20. Zero or negative distances would allow loops, which a single pass
            // cannot follow.
            if (bytes <= 0) return false;
            // The condition is popped before the stack is copied for the target, so both paths go
            // on without it.
            if (op != OP_B && !Pop(s, VMT_BOOL)) return false;
            const uint64_t target = uint64_t(o) + static_cast<uint32_t>(bytes);
            if (target > n) return false;
            auto existing = arriving.find(static_cast<uint32_t>(target));
            // Two branches to one offset must agree on the stack. A target equal to n leaves the
            // expression and stores nothing, since the walk has no instruction there to match it
            // with.
            if (existing != arriving.end()) {
                if (existing->second != s) return false;
            } else if (target < n) {
                arriving[static_cast<uint32_t>(target)] = s;
            }
            if (op == OP_B) reachable = false;
            break;
        }
        case OP_CALL: {
            if (!operand || t1 != VMT_INT) return false;
            int32_t id;
            std::memcpy(&id, code + o + 4, 4);
            if (!Callable(id)) return false;
            const uint32_t argc = word & 0xFFFF;
            // Arguments must already be variables. A call with two arguments removes two entries
            // and leaves one for its result.
            for (uint32_t k = 0; k < argc; ++k)
                if (!Pop(s, VMT_VARIABLE)) return false;
            if (!Push(s, VMT_VARIABLE)) return false;
            break;
        }
        case OP_RET:
            if (t1 != VMT_VARIABLE || !Pop(s, VMT_VARIABLE)) return false;
            reachable = false;
            break;
        case OP_EXIT:
            reachable = false;
            break;
        case OP_POPZ:
        case OP_POPZ_BREAK:
            if (!(IsValueType(t1) || t1 == VMT_DEBUG_STRING) || !Pop(s, t1)) return false;
            break;
        default:
            return false;
        }
        o += size;
    }
    // A branch past the last instruction (or into an operand) lands nowhere.
    return arriving.empty();
}
