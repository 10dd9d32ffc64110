// SCPT, GLOB, CODE, VARI and FUNC: the bytecode, with the words renumbered for
// older bytecode versions, and the reference chains of VARI and FUNC threaded
// through it once CODE is placed.
#include <algorithm>
#include <cstdio>

#include "game_data_layout.h"

namespace datafile {

namespace {

int oldOpcode(uint32_t word, const std::string& codeName) {
    uint32_t op = (word >> 24) & 31;
    switch (op) {
        case 0: return 0;
        case 5: return 1;
        case 6: return 2;
        case 7: return 3;
        // The older form has a separate opcode for each kind, so bits 8 to 11 choose it: kind 3
        // becomes opcode 19.
        case 21: {
            uint32_t kind = (word >> 8) & 0xF;
            if (kind < 1 || kind > 6) break;
            return static_cast<int>(16 + kind);
        }
        case 30:
        case 31: return 31;
        default:
            // These shifts leave 17 to 22 free for the six kinds above: 8 to 20 become 4 to 16,
            // and 22 to 29 become 23 to 30. Opcodes 1 to 4 match nothing and reach fail.
            if (op >= 8 && op <= 20) return static_cast<int>(op - 4);
            if (op >= 22 && op <= 29) return static_cast<int>(op + 1);
            break;
    }
    fail("code '" + codeName + "': instruction word 0x" + [&] {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%08X", word);
        return std::string(buf);
    }() + " has no form in bytecode of version 14 and below");
}

// A code that shares bytecode takes its parent's locals; only one level is followed.
size_t localCount(const Layout& out, size_t i) {
    const WriterState& s = out.s;
    const WriterState::Code& c = s.codes[i];
    return c.parent >= 0 ? s.codes[c.parent].locals.size() : c.locals.size();
}

// Links the references into a list inside the bytecode: the word after each instruction gets the
// byte distance to the next reference, and 0 ends the list. References at 100, 140 and 200 store
// 40, 60 and 0, and 100 is returned. Without references the result is 0.
uint32_t chain(Layout& out, std::vector<WriterState::Ref> refs, bool variable) {
    FileBuffer& f = out.f;
    const bool newCode = out.newCode;
    std::vector<uint32_t> at;
    for (const WriterState::Ref& r : refs) at.push_back(out.codeStart[r.code] + static_cast<uint32_t>(r.word) * 4);
    // The distances are unsigned, so the positions must ascend, whatever order the references were
    // added in.
    std::sort(at.begin(), at.end());
    for (size_t k = 0; k < at.size(); ++k) {
        uint32_t next = k + 1 < at.size() ? at[k + 1] - at[k] : 0;
        uint32_t operand = at[k] + 4;
        if (!variable) {
            f.set32(operand, next);
            continue;
        }
        // A variable operand carries other data in its top bits, which must survive. Newer code
        // keeps bits 28 to 31 and has 27 bits for the distance; older code keeps bits 29 to 31 and
        // has 28.
        uint32_t keep = newCode ? 0xF0000000u : 0xE0000000u;
        uint32_t limit = newCode ? 0x07FFFFFFu : 0x0FFFFFFFu;
        if (next > limit) fail("reference chain distance too long");
        f.set32(operand, (f.get32(operand) & keep) | next);
    }
    return at.empty() ? 0 : at[0];
}

}  // namespace

void prepareCode(Layout& out) {
    const WriterState& s = out.s;
    const bool newCode = out.newCode;
    for (size_t i = 0; i < s.codes.size(); ++i) {
        const WriterState::Code& c = s.codes[i];
        // An older entry holds its bytecode inline, with no offset that could point at another
        // code's words.
        if (c.parent >= 0 && !newCode) fail("code '" + c.name + "': shared bytecode needs version 15 or above");
        out.code[i] = c.words;
        if (newCode) continue;
        // Only the listed instruction words are renumbered; an operand word could look like an
        // opcode and must stay as it is.
        for (size_t at : c.instructions) {
            uint32_t w = out.code[i][at];
            if ((w >> 24) == 0xFF) continue;
            uint32_t op = (w >> 24) & 31;
            if (op == 0 && ((w >> 16) & 0xF) == 7 && (w & (1u << 30)))
                fail("code '" + c.name + "': a debugger string operand cannot be stepped over in older bytecode");
            // Only bits 24 to 28 change. The op read earlier still holds the old number, which the
            // next test relies on to clear the kind now expressed by the opcode.
            w = (w & ~(31u << 24)) | static_cast<uint32_t>(oldOpcode(w, c.name)) << 24;
            if (op == 21) w &= ~0xFF00u;
            out.code[i][at] = w;
        }
    }
    // In older bytecode chain overwrites bit 28 of the operand, so a set bit would be lost. This
    // check needs the words copied above.
    for (const WriterState::Variable& var : s.variables)
        for (const WriterState::Ref& r : var.refs)
            if (!newCode && (out.code[r.code][r.word + 1] & 0x10000000u))
                fail("variable '" + var.name + "': the nodelete bit overlaps the reference chain in older bytecode");
}

void writeScripts(Layout& out) {
    FileBuffer& f = out.f;
    const WriterState& s = out.s;
    out.pointerList(
        s.scripts.size(), [&](size_t i) { return s.scripts[i].present; },
        [&](size_t i) {
            out.name(s.scripts[i].name);
            f.i32(s.scripts[i].code);
        });
}

void writeGlobalInit(Layout& out) {
    FileBuffer& f = out.f;
    const WriterState& s = out.s;
    f.u32(static_cast<uint32_t>(s.globalInit.size()));
    for (int c : s.globalInit) f.i32(c);
}

void writeCode(Layout& out) {
    FileBuffer& f = out.f;
    const WriterState& s = out.s;
    const bool newCode = out.newCode;
    size_t n = s.codes.size();
    f.u32(static_cast<uint32_t>(n));
    uint32_t table = f.pos();
    for (size_t i = 0; i < n; ++i) f.u32(0);
    if (!newCode) {
        for (size_t i = 0; i < n; ++i) {
            f.set32(table + static_cast<uint32_t>(i) * 4, f.pos());
            out.name(s.codes[i].name);
            f.u32(static_cast<uint32_t>(out.code[i].size() * 4));
            // The start lies past the name and length, while the table offset points at the name.
            out.codeStart[i] = f.pos();
            for (uint32_t w : out.code[i]) f.u32(w);
        }
        return;
    }
    // Bytecode first, then the entries that point back at it.
    for (size_t i = 0; i < n; ++i) {
        // A sharing code adds no words and its start stays 0, so the entries below look up the
        // owner's start and length instead.
        if (s.codes[i].parent >= 0) continue;
        out.codeStart[i] = f.pos();
        for (uint32_t w : out.code[i]) f.u32(w);
    }
    for (size_t i = 0; i < n; ++i) {
        const WriterState::Code& c = s.codes[i];
        size_t owner = c.parent >= 0 ? static_cast<size_t>(c.parent) : i;
        f.set32(table + static_cast<uint32_t>(i) * 4, f.pos());
        out.name(c.name);
        f.u32(static_cast<uint32_t>(out.code[owner].size() * 4));
        size_t locals = localCount(out, i);
        if (locals > 0xFFFF) fail("code '" + c.name + "' has too many locals");
        f.u16(static_cast<uint16_t>(locals));
        // The flags sit above the argument count in one 16-bit field: 2 arguments with flags 1
        // give 2 + 8192 = 8194.
        f.u16(static_cast<uint16_t>(c.argumentCount | c.flags << 13));
        // The offset is relative to this field's own position and negative, because the bytecode
        // comes first: a start of 1000 seen from 1600 gives -600.
        f.i32(static_cast<int32_t>(static_cast<int64_t>(out.codeStart[owner]) - f.pos()));
        f.u32(c.entryOffset);
    }
}

void writeVariables(Layout& out) {
    FileBuffer& f = out.f;
    const WriterState& s = out.s;
    const bool newCode = out.newCode;
    // Look-ups last, so that they can find the user variables registered before them.
    std::vector<const WriterState::Variable*> order;
    for (const WriterState::Variable& var : s.variables)
        if (var.kind != kKindLookup) order.push_back(&var);
    for (const WriterState::Variable& var : s.variables)
        if (var.kind == kKindLookup) order.push_back(&var);
    if (!newCode) {
        // Older data has one entry per name; the engine numbers names itself.
        std::vector<std::string> names;
        std::map<std::string, std::vector<WriterState::Ref>> refs;
        for (const WriterState::Variable* var : order) {
            if (!refs.count(var->name)) names.push_back(var->name);
            // Variables that differ only in kind or slot are merged here, and their references
            // form one chain.
            auto& list = refs[var->name];
            list.insert(list.end(), var->refs.begin(), var->refs.end());
        }
        for (const std::string& varName : names) {
            out.name(varName);
            f.u32(static_cast<uint32_t>(refs[varName].size()));
            f.u32(chain(out, refs[varName], true));
        }
        return;
    }
    size_t maxLocals = 0;
    // The header stores the largest local count of any single code, not the sum.
    for (size_t i = 0; i < s.codes.size(); ++i) maxLocals = std::max(maxLocals, localCount(out, i));
    f.u32(static_cast<uint32_t>(s.globalSlots.size()));
    f.u32(static_cast<uint32_t>(s.instanceSlots.size()));
    f.u32(static_cast<uint32_t>(maxLocals));
    for (const WriterState::Variable* var : order) {
        out.name(var->name);
        f.i32(var->kind);
        f.i32(var->slot);
        f.u32(static_cast<uint32_t>(var->refs.size()));
        f.u32(chain(out, var->refs, true));
    }
}

void writeFunctions(Layout& out) {
    FileBuffer& f = out.f;
    const WriterState& s = out.s;
    const bool newCode = out.newCode;
    // The older layout has no count and starts directly with the entries.
    if (newCode) f.u32(static_cast<uint32_t>(s.functions.size()));
    for (const WriterState::Function& fn : s.functions) {
        out.name(fn.name);
        f.u32(static_cast<uint32_t>(fn.refs.size()));
        // A function operand has no bits to keep, so chain replaces the whole word.
        f.u32(chain(out, fn.refs, false));
    }
    if (!newCode) return;
    // Gathered first because the count precedes the entries. Sharing codes are left out, as their
    // locals are those of the parent.
    std::vector<size_t> withLocals;
    for (size_t i = 0; i < s.codes.size(); ++i)
        if (s.codes[i].parent < 0 && !s.codes[i].locals.empty()) withLocals.push_back(i);
    f.u32(static_cast<uint32_t>(withLocals.size()));
    for (size_t i : withLocals) {
        const WriterState::Code& c = s.codes[i];
        f.u32(static_cast<uint32_t>(c.locals.size()));
        out.name(c.name);
        for (size_t k = 0; k < c.locals.size(); ++k) {
            f.u32(static_cast<uint32_t>(k));
            out.name(c.locals[k]);
        }
    }
}

}  // namespace datafile
