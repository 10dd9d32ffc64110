/*
 * Checks the code, variable, function, string and global-init chunks of a loaded game file and
 * keeps pointers into the caller's bytes, so those bytes must outlive the state held here.
 * Code_Scan or Code_Load comes first, because the VARI and FUNC loads write ids into the bytecode
 * that s_code describes and GlobalInit_Load tests its entries against g_CodeCount. g_CodeFormatNew
 * picks the entry layout and must already be set when the chunks are read. Offsets are checked at
 * load time, so the later getters for strings and debug data read without checking again. A debug
 * side file is the one block owned here, and CodeChunks_Reset drops the whole state.
 */
#include "world/code_chunks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "value/abi/variable_names.h"
#include "value/rvalue.h"
#include "foundation/console.h"
#include "foundation/io/file_io.h"
#include "foundation/memory_manager.h"
#include "foundation/data_bytes.h"

// Set by Code_Scan from the chunk's own count, which is refused above INT32_MAX so that it fits
// this signed type.
int32_t g_CodeCount = 0;
bool g_HasCodeChunk = false;
// Points into the caller's file bytes; nothing is copied and nothing here frees it.
const uint8_t* g_pVariChunk = nullptr;
// Whole 32-bit words in the VARI payload, so a size of 30 bytes gives 7.
uint32_t g_VariWordCount = 0;
// This and the next two counts are set by the newer VARI format alone; the older one leaves them
// as they were.
int32_t g_VariGlobalCount = 0;
int32_t g_VariInstanceCount = 0;
int32_t g_VariLocalCount = 0;
SharedStringView g_SharedStrings;

namespace {

// The slot that "arguments" is registered under with kind -1, both ahead of the VARI entries and
// again when an entry of that name has slot -6.
constexpr int32_t kArgumentsSlot = 10000000;
// Name offset and bytecode length, four bytes each; the bytecode of an older entry follows
// directly.
constexpr uint32_t kOldEntryHead = 8;
// Name, length, two 16-bit fields, the relative place of the bytecode and the entry offset: 4 + 4
// + 2 + 2 + 4 + 4 bytes.
constexpr uint32_t kNewEntrySize = 20;
constexpr uint32_t kVariNewHead = 12;
// Name, kind, slot, number of references and place of the first one, four bytes each.
constexpr uint32_t kVariNewEntry = 20;
// Name, number of references and place of the first one; FUNC entries have the same three fields.
constexpr uint32_t kVariOldEntry = 12;
constexpr uint32_t kFuncEntry = 12;
// The 28 bits of an operand that take a variable's id; the four bits above them are kept when it
// is written.
constexpr uint32_t kIdMask = 0x0FFFFFFF;

// The CODE chunk the header scan found: its file, the payload's place in it,
// and the entry list.
struct CodeChunk {
    // Held as writable because renumbering and the reference chains change the bytecode in place.
    uint8_t* file;
    uint64_t fileSize;
    uint64_t start;  // payload offset in the file
    uint64_t end;
    const uint8_t* list;
} s_code{};

// The list holds file offsets of string records; the text of a record starts four bytes into it.
struct StringTable {
    const uint8_t* file;
    uint32_t count;
    const uint8_t* list;
} s_strings{};

// The records Strings_GetShared handed out for s_strings, by index (null until
// first asked for); the table holds one reference of each. g_SharedStrings
// shows them while the file's table is the current one.
std::vector<RefString*> s_sharedStrings;

// The view is emptied first because it points at the storage that shrink_to_fit may give back.
// Only the table's own references are dropped; callers of Strings_GetSharedSlow hold separate
// ones.
void ReleaseSharedStrings() {
    g_SharedStrings = {};
    for (RefString*& rec : s_sharedStrings) {
        if (rec != nullptr) RefStringRelease(rec);
        rec = nullptr;
    }
    s_sharedStrings.clear();
    s_sharedStrings.shrink_to_fit();
}

struct GlobalInit {
    uint32_t count;
    const uint8_t* list;
} s_globalInit{};

// Owns block, which DebugFile_Release frees; the three lists point into it and end with it.
struct DebugFile {
    uint8_t* block;
    uint64_t size;
    uint32_t lineCount;
    const uint8_t* lines;    // DBGI payload + 4
    uint32_t sourceCount;
    const uint8_t* sources;  // SCPT payload + 4
    uint32_t instanceCount;
    const uint8_t* instances;  // INST payload + 4
} s_debug{};

// Operand bytes of the older bytecode's types, for stepping over operands.
uint32_t LoaderTypeSize(uint32_t type) {
    static const uint32_t kSizes[] = {8, 4, 4, 8, 4, 4, 4};
    return type < 7 ? kSizes[type] : 0;
}

// Operand bytes of an instruction word as the interpreter steps over them
// (the older format's types as the loader reads them).
uint32_t StepOperandBytes(uint32_t word) {
    // Bit 30 says whether an operand follows. The word 0x40030000 has it set with type 3, so 8
    // operand bytes are stepped over.
    if ((word & (1u << 30)) == 0) return 0;
    const uint32_t type = (word >> 16) & 0xF;
    if (!g_CodeFormatNew) return LoaderTypeSize(type);
    return type == 7 ? 4 : LoaderTypeSize(type);  // (a debug string names a string)
}

// Older opcode numbers to the current ones; 17 to 22 are comparisons.
uint32_t RenumberOldWord(uint32_t word) {
    static const uint8_t kNewOpcode[32] = {0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                           20, 21, 21, 21, 21, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31};
    const uint32_t old = (word >> 24) & 31;
    // The opcode sits in bits 24 to 28. Bit 30 and the type bits stay as they are, so
    // StepOperandBytes gives the same length before and after renumbering, and the operand map can
    // be built from rewritten code.
    word = (word & ~(31u << 24)) | static_cast<uint32_t>(kNewOpcode[old]) << 24;
    // The six old comparisons share the new opcode 21 and are told apart by bits 8 to 15: old 17
    // stores 1 there, old 19 stores 3 and old 22 stores 6.
    if (old >= 17 && old <= 22) word = (word & ~0xFF00u) | (old - 16) << 8;
    return word;
}

// Makes no check of its own: the offset must already have been found to start a terminated text
// inside the file.
const char* TextAt(const uint8_t* file, uint32_t offset) { return reinterpret_cast<const char*>(file + offset); }

// Reads and checks the entry at entryOffset of the CODE chunk; why names the
// fault when it is damaged.
bool ParseEntry(const CodeChunk& c, uint32_t entryOffset, CodeEntryView* out, const char** why) {
    const bool newFormat = g_CodeFormatNew;
    const uint32_t head = newFormat ? kNewEntrySize : kOldEntryHead;
    if (entryOffset < c.start || !RangeFits(c.end, entryOffset, head)) {
        *why = "lies outside the code chunk";
        return false;
    }
    const uint8_t* e = c.file + entryOffset;
    const uint32_t name = LoadU32(e);
    // A name offset of 0 means the entry has no name and gives a null pointer, so it is not tested
    // as a text.
    if (name != 0 && !NameFits(c.file, c.fileSize, name)) {
        *why = "has a name outside the file";
        return false;
    }
    // The view is filled here and copied out at the end, so a refused entry leaves the caller's
    // view untouched.
    CodeEntryView v{};
    v.name = name != 0 ? TextAt(c.file, name) : nullptr;
    v.length = LoadU32(e + 4);
    uint64_t codeAt = entryOffset + kOldEntryHead;
    if (newFormat) {
        v.localCount = LoadU16(e + 8);
        v.argumentWord = LoadU16(e + 10);
        const int32_t relative = static_cast<int32_t>(LoadU32(e + 12));
        // The distance counts from its own field, 12 bytes into the entry, and may be negative: an
        // entry at 1000 with -500 has its bytecode at 512. The sum is made in signed 64 bits so
        // that it can go below zero and be caught.
        const int64_t at = static_cast<int64_t>(entryOffset) + 12 + relative;
        if (at < 0) {
            *why = "has its bytecode before the file's start";
            return false;
        }
        codeAt = static_cast<uint64_t>(at);
        v.entryOffset = LoadU32(e + 16);
        // An entry offset equal to the length is accepted; it points just past the last
        // instruction.
        if (v.entryOffset % 4 != 0 || v.entryOffset > v.length) {
            *why = "enters its bytecode outside it";
            return false;
        }
    }
    // Whole words let the stepping loops load a full instruction word wherever they stand before
    // the end.
    if (v.length % 4 != 0) {
        *why = "has a bytecode length that is not whole words";
        return false;
    }
    // Tested against the chunk and not just the file, since the operand map has bits for the
    // chunk's bytes alone.
    if (codeAt < c.start || !RangeFits(c.end, codeAt, v.length)) {
        *why = "has bytecode outside the code chunk";
        return false;
    }
    v.bytecode = c.file + codeAt;
    *out = v;
    return true;
}

// Whether the older bytecode steps cleanly to its end (no operand runs past
// it); at receives the failing offset.
bool OldBytecodeSteps(const CodeEntryView& v, uint32_t* at) {
    // Relies on ParseEntry having accepted the entry. The position stays a multiple of four, and
    // at is written only on failure.
    uint32_t pos = 0;
    while (pos < v.length) {
        const uint32_t word = LoadU32(v.bytecode + pos);
        const uint32_t step = 4 + StepOperandBytes(word);
        // Compared with what is left, so the position cannot run over. In 12 bytes of code, an
        // instruction at 8 with a four-byte operand needs 8 bytes where 4 remain, and 8 is
        // reported.
        if (step > v.length - pos) {
            *at = pos;
            return false;
        }
        pos += step;
    }
    return true;
}

int CompareOffsets(const void* a, const void* b) {
    const uint32_t x = *static_cast<const uint32_t*>(a);
    const uint32_t y = *static_cast<const uint32_t*>(b);
    // Compares instead of subtracting, because the difference of two unsigned offsets may not fit
    // an int.
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Older entries carry their bytecode inline and are rewritten in place: two
// entries over the same bytes would renumber them twice.
bool OldEntriesApart(uint32_t count) {
    if (count < 2) return true;
    uint32_t* offsets = static_cast<uint32_t*>(MM_ALLOC(sizeof(uint32_t) * count));
    for (uint32_t i = 0; i < count; ++i) offsets[i] = LoadU32(s_code.list + 4 * i);
    // Once sorted by offset, testing neighbours is enough to find an overlap between two entries.
    qsort(offsets, count, sizeof(uint32_t), CompareOffsets);
    bool apart = true;
    for (uint32_t i = 0; i + 1 < count && apart; ++i) {
        // The end covers head and bytecode: an entry at 100 with 24 bytes of code ends at 132, so
        // the next may start at 132 or later. Equal offsets fail too. The sum is 64-bit so that a
        // large length cannot wrap, and the length is read directly because ParseEntry has already
        // accepted these offsets.
        const uint64_t end = static_cast<uint64_t>(offsets[i]) + kOldEntryHead + LoadU32(s_code.file + offsets[i] + 4);
        apart = end <= offsets[i + 1];
    }
    MM_FREE(offsets);
    if (!apart) return ReportBadChunk("CODE", "two entries share the same bytes");
    return true;
}

// Must run once over given bytes: old opcode 1 becomes 5, and a second pass would turn that 5 into
// 9. It trusts that OldBytecodeSteps has accepted the code.
void RenumberOldBytecode(const CodeEntryView& v) {
    uint32_t pos = 0;
    while (pos < v.length) {
        const uint32_t word = LoadU32(v.bytecode + pos);
        StoreU32(v.bytecode + pos, RenumberOldWord(word));
        pos += 4 + StepOperandBytes(word);
    }
}

// Tells how much of an operand is the distance to the next reference: its low 29 bits (older
// VARI), its low 28 bits (newer VARI) or the whole word (FUNC), signed in each case.
enum class ChainKind { Variable29, Variable28, Function };

// Where the four-byte operands of the code's instructions lie, a bit per byte
// of the code chunk, made from the entries' bytecode the first time a chain
// is written: a reference may only be such an operand, so that a damaged
// chain cannot write an id over an instruction word or into a number's
// operand (which the interpreter would then run).
struct OperandMap {
    // File offset that bit 0 of the map stands for.
    uint64_t start = 0;
    // One bit per byte and not per word, so a reference that points into the middle of an operand
    // finds no mark.
    std::vector<uint64_t> bits;
    // A damaged entry leaves the map unknown: the code's own check refuses
    // the file then, naming the entry.
    bool whole = false;
} s_operands;

void MarkOperands(const CodeChunk& c, const uint8_t* bytecode, uint32_t length) {
    const uint64_t base = static_cast<uint64_t>(bytecode - c.file) - c.start;
    uint32_t pos = 0;
    // Testing pos first keeps the unsigned subtraction from wrapping.
    while (pos <= length && length - pos >= 4) {
        const uint32_t step = StepOperandBytes(LoadU32(bytecode + pos));
        // A final instruction whose operand is cut off by the end of the run is left unmarked.
        if (step > length - pos - 4) break;
        // Operands of 8 bytes hold numbers, not references, and so get no mark.
        if (step == 4) {
            // The mark goes on the operand's first byte, just after the instruction word: base 16
            // and pos 8 give bit 28 of the first word of the map.
            const uint64_t at = base + pos + 4;
            s_operands.bits[at / 64] |= uint64_t(1) << (at % 64);
        }
        pos += 4 + step;
    }
}

void BuildOperandMap() {
    const CodeChunk& c = s_code;
    if (!s_operands.bits.empty()) return;  // (made anew for each code chunk read)
    s_operands.start = c.start;
    // The extra word covers the remainder of the division and keeps the vector non-empty even for
    // a tiny chunk, which is what the test above takes as already built.
    s_operands.bits.assign((c.end - c.start) / 64 + 1, 0);
    // Entries of the newer format share their bytecode (a script's functions
    // lie in its own): each run of bytecode is stepped once, at its longest.
    std::vector<std::pair<const uint8_t*, uint32_t>> runs;
    s_operands.whole = true;
    for (uint32_t i = 0; i < static_cast<uint32_t>(g_CodeCount); ++i) {
        CodeEntryView v;
        const char* why;
        if (!ParseEntry(c, LoadU32(c.list + 4 * i), &v, &why)) {
            s_operands.whole = false;
            return;
        }
        runs.emplace_back(v.bytecode, v.length);
    }
    // Runs with the same start are put longest first, so the loop below keeps the first and skips
    // the rest: of lengths 400 and 120 at one start, the 400 bytes are stepped.
    std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second > b.second;
    });
    for (size_t k = 0; k < runs.size(); ++k) {
        if (k > 0 && runs[k].first == runs[k - 1].first) continue;
        MarkOperands(c, runs[k].first, runs[k].second);
    }
}

// Looks up the bit without a range test, so the caller must first have found the offset to lie
// inside the code chunk.
bool IsOperand(uint64_t fileOffset) {
    if (!s_operands.whole) return true;
    const uint64_t at = fileOffset - s_operands.start;
    return (s_operands.bits[at / 64] >> (at % 64) & 1) != 0;
}

// References a chunk may still write: the code's size / 8 at its start.
uint64_t s_referencesLeft = 0;
// One budget is shared by the entries of a chunk: 8000 bytes of code allow 1000 references in
// total. This also bounds the work a long list of large counts can cause. Without a code chunk it
// is 0.
void StartReferenceBudget() { s_referencesLeft = s_code.file != nullptr ? (s_code.end - s_code.start) / 8 : 0; }

// Writes id into each of count references, following the distances that the
// references themselves hold. Every reference must be an instruction and its
// operand inside the CODE chunk.
bool WriteReferenceChain(const char* chunkId, const char* name, uint32_t first, uint32_t count, int32_t id,
                         ChainKind kind) {
    // A name without references is accepted before anything else is looked at, so it passes even
    // in a file without code and its first offset is not tested.
    if (count == 0) return true;
    const CodeChunk& c = s_code;
    if (c.file == nullptr) return ReportBadChunk(chunkId, "'%s' is referred to, but the file has no code", name);
    // Every reference is an instruction with its operand, 8 bytes of code, so
    // the references of all of a chunk's entries together are bounded too.
    if (count > s_referencesLeft) {
        return ReportBadChunk(chunkId, "'%s' has %u references, more than the code can hold", name, count);
    }
    s_referencesLeft -= count;
    // Built here and not at scan time, so it is made only when a reference has to be written.
    BuildOperandMap();
    // Signed and 64 bits wide, so a backward distance that leaves the file gives a negative number
    // for the range test to refuse.
    int64_t at = first;
    for (uint32_t k = 0; k < count; ++k) {
        // Tested at the top of each round, so the distance held by the last reference is added but
        // not followed and may have any value.
        if (at < static_cast<int64_t>(c.start) || !RangeFits(c.end, static_cast<uint64_t>(at), 8)) {
            return ReportBadChunk(chunkId, "reference %u of '%s' lies outside the code", k, name);
        }
        if (!IsOperand(static_cast<uint64_t>(at) + 4)) {
            return ReportBadChunk(chunkId, "reference %u of '%s' is not an instruction of the code", k, name);
        }
        uint8_t* operand = c.file + at + 4;
        // The word must be read before the id is stored, because the id overwrites the distance to
        // the next reference.
        const uint32_t word = LoadU32(operand);
        int32_t distance;
        switch (kind) {
            case ChainKind::Variable29:
                // The two shifts extend the sign of the low 29 bits: 0x1FFFFFF0 becomes -16.
                distance = static_cast<int32_t>(word << 3) >> 3;
                StoreU32(operand, (word & 0xF0000000u) | (static_cast<uint32_t>(id) & kIdMask));
                break;
            case ChainKind::Variable28:
                // The same with 28 bits: the operand 0xAFFFFFF0 holds the distance -16, and with
                // id 5 it is stored as 0xA0000005.
                distance = static_cast<int32_t>(word << 4) >> 4;
                StoreU32(operand, (word & 0xF0000000u) | (static_cast<uint32_t>(id) & kIdMask));
                break;
            case ChainKind::Function:
                distance = static_cast<int32_t>(word);
                StoreU32(operand, static_cast<uint32_t>(id));
                break;
        }
        // Distances run from instruction to instruction, so they are added to the instruction's
        // place and not to the operand's.
        at += distance;
    }
    return true;
}

// A name of the chunk's own entries: a file offset that must hold a text.
bool EntryName(const char* chunkId, const uint8_t* file, uint64_t fileSize, uint32_t offset, uint32_t index,
               const char** name) {
    *name = "";  // never left unset, whatever the caller does after a refusal
    if (!NameFits(file, fileSize, offset)) {
        return ReportBadChunk(chunkId, "entry %u has a name outside the file", index);
    }
    *name = TextAt(file, offset);
    return true;
}

// Sets the three counts and the variable tables first, then registers each entry under its kind
// and slot and writes the resulting id along its references. A refusal part-way leaves the earlier
// entries registered and their references written.
bool VariNew(const uint8_t* p, uint32_t size, uint8_t* file, uint64_t fileSize) {
    // 32 bytes are the 12 of the head and one entry of 20; below that the counts are left alone
    // and no tables are set up.
    if (size < 32) return true;  // too short to hold anything: ignored
    const uint32_t globals = LoadU32(p);
    uint32_t instances = LoadU32(p + 4);
    const uint32_t locals = LoadU32(p + 8);
    // Every slot is named by an entry, which bounds the tables sized by these.
    const uint32_t capacity = (size - kVariNewHead) / kVariNewEntry;
    if (globals > capacity || instances > capacity) {
        return ReportBadChunk("VARI", "%u global and %u instance variables cannot be named by %u entries", globals,
                              instances, capacity);
    }
    // A code entry stores its local count in 16 bits.
    if (locals > 0xFFFF) return ReportBadChunk("VARI", "%u local variables are more than a code can have", locals);
    // Done after the capacity test, so the 2 slots given in place of 0 are not held against the
    // number of entries.
    if (instances == 0) instances = 2;
    g_VariGlobalCount = static_cast<int32_t>(globals);
    g_VariInstanceCount = static_cast<int32_t>(instances);
    g_VariLocalCount = static_cast<int32_t>(locals);
    Code_Variable_Init(g_VariGlobalCount, g_VariInstanceCount, g_VariLocalCount);
    NullConsole->Output("got %d global variables\n", g_VariGlobalCount);
    NullConsole->Output("got %d instance variables\n", g_VariInstanceCount);
    NullConsole->Output("got %d local variables\n", g_VariLocalCount);
    Code_Variable_Register("arguments", -1, kArgumentsSlot);

    uint32_t at = kVariNewHead;
    // The position advances only while a full entry remains, so size - at cannot wrap. Bytes left
    // over at the end are ignored.
    for (uint32_t index = 0; size - at >= kVariNewEntry; ++index, at += kVariNewEntry) {
        const uint8_t* e = p + at;
        const uint32_t nameOffset = LoadU32(e);
        // A zero name offset ends the list early, and what follows it is not read.
        if (nameOffset == 0) break;
        const char* name;
        if (!EntryName("VARI", file, fileSize, nameOffset, index, &name)) return false;
        const int32_t kind = static_cast<int32_t>(LoadU32(e + 4));
        const int32_t slot = static_cast<int32_t>(LoadU32(e + 8));
        const uint32_t count = LoadU32(e + 12);
        const uint32_t first = LoadU32(e + 16);
        int id;
        // Slot -6 marks a name without a place in the sized tables, so it skips the range test.
        // "arguments" gets the same kind and slot as in the registration above.
        if (slot == -6) {
            id = strcmp(name, "arguments") == 0 ? Code_Variable_Register(name, -1, kArgumentsSlot)
                                                : Code_Variable_Register(name, -6, -6);
        } else {
            // Kind -5 is held to the global count and -7 to the local count; other kinds are held
            // to the instance count, which is at least 2 here.
            int32_t limit = g_VariInstanceCount;
            if (kind == -5) limit = g_VariGlobalCount;
            if (kind == -7) limit = g_VariLocalCount;
            if (slot < 0 || slot >= limit) {
                return ReportBadChunk("VARI", "'%s' has slot %d, outside the %d slots of its kind %d", name, slot,
                                      limit, kind);
            }
            id = Code_Variable_Register(name, kind, slot);
        }
        if (id < 0) RuntimeError("Error on load\nUnable to find variable %s\n", name);
        if (!WriteReferenceChain("VARI", name, first, count, id, ChainKind::Variable28)) return false;
    }
    return true;
}

bool VariOld(const uint8_t* p, uint32_t size, uint8_t* file, uint64_t fileSize) {
    // This format has no head: entries fill the chunk from its start, and a remainder under 12
    // bytes is ignored.
    const uint32_t entries = size / kVariOldEntry;
    for (uint32_t index = 0; index < entries; ++index) {
        const uint8_t* e = p + index * kVariOldEntry;
        const char* name;
        if (!EntryName("VARI", file, fileSize, LoadU32(e), index, &name)) return false;
        // The older entries carry neither kind nor slot, so the name alone decides the id.
        const int id = Code_Variable_FindOrAdd(name);
        if (id < 0) RuntimeError("Error on load\nUnable to find variable %s\n", name);
        // The number of references comes before the place of the first one in the entry, the
        // reverse of the argument order.
        if (!WriteReferenceChain("VARI", name, LoadU32(e + 8), LoadU32(e + 4), id, ChainKind::Variable29)) {
            return false;
        }
    }
    return true;
}

// The debug side file's lists: count then count words, inside the payload.
bool SideList(const char* chunkId, const uint8_t* payload, uint32_t size, uint32_t* count, const uint8_t** list) {
    if (size < 4) return ReportBadChunk(chunkId, "the debug file's chunk holds no count");
    const uint32_t n = LoadU32(payload);
    // Dividing the room avoids an overflow of 4 * n: a 12-byte payload can list two entries. On
    // refusal count and list keep their old values.
    if (n > (size - 4) / 4) return ReportBadChunk(chunkId, "the debug file's %u entries run past the chunk", n);
    *count = n;
    *list = payload + 4;
    return true;
}

bool WalkSideFile() {
    DebugFile& d = s_debug;
    if (!Container_Check(d.block, d.size, "The debug file")) return false;
    uint64_t offset = 8;
    ChunkView chunk;
    ChunkStep step;
    while ((step = Container_NextChunk(d.block, d.size, &offset, &chunk)) == ChunkStep::Chunk) {
        NullConsole->Output("Process Chunk: %s   %d\n", ChunkIdText(chunk.id).text, static_cast<int>(chunk.size));
        // An empty chunk is skipped, where SideList would refuse it for having no count and so
        // reject the whole debug file.
        if (chunk.size == 0) continue;
        const uint8_t* payload = d.block + chunk.payload;
        switch (chunk.id) {
            case ChunkId("DBGI"): {
                if (!SideList("DBGI", payload, chunk.size, &d.lineCount, &d.lines)) return false;
                for (uint32_t i = 0; i < d.lineCount; ++i) {
                    const uint32_t at = LoadU32(d.lines + 4 * i);
                    uint32_t words;
                    // Each entry is an offset in the debug file to a word count followed by that
                    // many words. words is looked at only once it has been read, and
                    // DebugFile_GetLineInfo relies on this test.
                    if (!ReadU32At(d.block, d.size, at, &words) || words > (d.size - at - 4) / 4) {
                        return ReportBadChunk("DBGI", "the line information of code %u runs past the debug file", i);
                    }
                }
                break;
            }
            case ChunkId("SCPT"): {
                if (!SideList("SCPT", payload, chunk.size, &d.sourceCount, &d.sources)) return false;
                const uint64_t limit = TextLimit(d.block, d.size);
                for (uint32_t i = 0; i < d.sourceCount; ++i) {
                    uint32_t textAt;
                    // There are two steps: the list gives the place of a word, and that word gives
                    // the place of the text. Both are tested, since DebugFile_GetSourceText
                    // follows them unchecked.
                    if (!ReadU32At(d.block, d.size, LoadU32(d.sources + 4 * i), &textAt) || textAt >= limit) {
                        return ReportBadChunk("SCPT", "the source text of code %u lies outside the debug file", i);
                    }
                }
                break;
            }
            case ChunkId("INST"):
                // Only the length of this list is tested; its words are handed out as they stand.
                if (!SideList("INST", payload, chunk.size, &d.instanceCount, &d.instances)) return false;
                break;
            default:
                break;
        }
    }
    // A walk that stops for a reason other than the end counts as damage.
    return step == ChunkStep::End;
}

}  // namespace

// Tests the list's length and records where things lie; the entries themselves are judged later by
// ParseEntry.
bool Code_Scan(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize) {
    if (size < 4) return ReportBadChunk("CODE", "%u bytes hold no entry count", size);
    const uint32_t count = LoadU32(payload);
    if (count > (size - 4) / 4 || count > INT32_MAX) {
        return ReportBadChunk("CODE", "the list of %u entries runs past the chunk", count);
    }
    s_code.file = const_cast<uint8_t*>(file);
    s_code.fileSize = fileSize;
    s_code.start = static_cast<uint64_t>(payload - file);
    s_code.end = s_code.start + size;
    s_code.list = payload + 4;
    // Drops the map of an earlier chunk, so that the next reference chain builds one for this
    // code.
    s_operands = OperandMap{};
    g_HasCodeChunk = true;
    g_CodeCount = static_cast<int32_t>(count);
    return true;
}

bool Code_Load(const uint8_t* payload, uint32_t size, uint8_t* file, uint64_t fileSize) {
    if (!Code_Scan(payload, size, file, fileSize)) return false;
    const uint32_t count = static_cast<uint32_t>(g_CodeCount);
    // Every entry is checked before the first word is changed, so an older file refused here keeps
    // its bytecode as it was.
    for (uint32_t i = 0; i < count; ++i) {
        CodeEntryView v;
        const char* why;
        if (!ParseEntry(s_code, LoadU32(s_code.list + 4 * i), &v, &why)) {
            return ReportBadChunk("CODE", "entry %u %s", i, why);
        }
        uint32_t at;
        if (!g_CodeFormatNew && !OldBytecodeSteps(v, &at)) {
            return ReportBadChunk("CODE", "entry %u has an instruction at %u whose operand runs past its end", i, at);
        }
    }
    if (g_CodeFormatNew) return true;
    if (!OldEntriesApart(count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        CodeEntryView v;
        const char* why;
        // The result can be ignored: the first pass accepted each entry, and since the entries do
        // not overlap, renumbering one leaves the heads of the others unchanged.
        ParseEntry(s_code, LoadU32(s_code.list + 4 * i), &v, &why);
        RenumberOldBytecode(v);
    }
    return true;
}

// Parses the entry anew on each call, so g_CodeFormatNew must still match the file. The view
// points into the file bytes.
bool Code_GetEntry(int32_t index, CodeEntryView* out) {
    if (s_code.list == nullptr || index < 0 || index >= g_CodeCount) return false;
    const char* why;
    return ParseEntry(s_code, LoadU32(s_code.list + 4 * static_cast<uint32_t>(index)), out, &why);
}

bool Strings_Scan(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize) {
    if (size < 4) return ReportBadChunk("STRG", "%u bytes hold no string count", size);
    const uint32_t count = LoadU32(payload);
    if (count > (size - 4) / 4) return ReportBadChunk("STRG", "the list of %u strings runs past the chunk", count);
    // The records lie in the chunk itself, where no later load step writes, so
    // a text checked here stays terminated.
    const uint64_t start = static_cast<uint64_t>(payload - file);
    // Turns the limit within the payload into a file offset, because the list holds file offsets.
    const uint64_t limit = start + TextLimit(payload, size);
    (void)fileSize;
    for (uint32_t i = 0; i < count; ++i) {
        // Held in 64 bits so that adding the four bytes before the text cannot wrap for an offset
        // near the 32-bit limit.
        const uint64_t record = LoadU32(payload + 4 + 4 * i);
        if (record < start || record + 4 >= limit) {
            return ReportBadChunk("STRG", "string %u lies outside the chunk", i);
        }
    }
    // Comes after the checks, so a refused chunk leaves the earlier table and its shared records
    // in use.
    ReleaseSharedStrings();
    s_strings = {file, count, payload + 4};
    return true;
}

uint32_t Strings_Count() { return s_strings.count; }

namespace {
const char* const* s_stringOverride = nullptr;
uint32_t s_stringOverrideCount = 0;
}  // namespace

// Keeps the caller's pointer without copying the texts, so they must stay alive while the table is
// current. A null table goes back to the file's strings.
void Strings_SetCurrentTable(const char* const* texts, uint32_t count) {
    s_stringOverride = texts;
    s_stringOverrideCount = texts != nullptr ? count : 0;
    // The view is empty while another table is current, because the same index would otherwise
    // give the file's string.
    g_SharedStrings = texts != nullptr ? SharedStringView{} : SharedStringView{s_sharedStrings.data(),
                                                                                static_cast<uint32_t>(s_sharedStrings.size())};
}

const char* Strings_Get(uint32_t index) {
    // An index past the current table gives null and does not fall back to the file's strings.
    if (s_stringOverride != nullptr) return index < s_stringOverrideCount ? s_stringOverride[index] : nullptr;
    if (s_strings.list == nullptr || index >= s_strings.count) return nullptr;
    return TextAt(s_strings.file, LoadU32(s_strings.list + 4 * index) + 4);
}

RefString* Strings_GetSharedSlow(uint32_t index) {
    // Gives null while another table is current, since the shared records belong to the file's
    // table alone.
    if (s_stringOverride != nullptr || s_strings.list == nullptr || index >= s_strings.count) return nullptr;
    // The sizes differ on the first request after a scan. The storage then keeps its size, so the
    // view set here stays good until the records are released.
    if (s_sharedStrings.size() != s_strings.count) {
        s_sharedStrings.assign(s_strings.count, nullptr);
        g_SharedStrings = {s_sharedStrings.data(), static_cast<uint32_t>(s_sharedStrings.size())};
    }
    RefString*& rec = s_sharedStrings[index];
    if (rec == nullptr) {
        RValue made;
        made.flags = 0;
        made.kind = KIND_UNDEFINED;
        RValue_MakeString(&made, TextAt(s_strings.file, LoadU32(s_strings.list + 4 * index) + 4));
        // The reference made with the string becomes the table's own, which ReleaseSharedStrings
        // gives back.
        rec = made.pRefString;
    }
    // This one is for the caller, who has to release it.
    ++rec->refCount;
    return rec;
}

// The code must be loaded first, because its size sets the reference budget and its bytes receive
// the ids.
bool VARI_Load(const uint8_t* payload, uint32_t size, uint8_t* file, uint64_t fileSize) {
    StartReferenceBudget();
    g_pVariChunk = payload;
    g_VariWordCount = size / 4;
    return g_CodeFormatNew ? VariNew(payload, size, file, fileSize) : VariOld(payload, size, file, fileSize);
}

bool Function_Load(const uint8_t* payload, uint32_t size, uint8_t* file, uint64_t fileSize) {
    StartReferenceBudget();
    uint32_t at = 0;
    // In the older format the entries fill the chunk and its size gives their number; the newer
    // one puts a count in front.
    uint32_t count = size / kFuncEntry;
    if (g_CodeFormatNew) {
        if (size < 4) return ReportBadChunk("FUNC", "%u bytes hold no function count", size);
        count = LoadU32(payload);
        at = 4;
        // Ensures the entry loop ends at or before size, so the size - at taken after it cannot
        // wrap.
        if (count > (size - at) / kFuncEntry) {
            return ReportBadChunk("FUNC", "the list of %u functions runs past the chunk", count);
        }
    }
    for (uint32_t index = 0; index < count; ++index, at += kFuncEntry) {
        const uint8_t* e = payload + at;
        const char* name;
        if (!EntryName("FUNC", file, fileSize, LoadU32(e), index, &name)) return false;
        int id;
        if (!Function_Find(name, &id)) {
            // Sets a definite id in case the error call returns.
            id = -1;
            RuntimeError("Error on load\nUnable to find function %s\n", name);
        }
        if (!WriteReferenceChain("FUNC", name, LoadU32(e + 8), LoadU32(e + 4), id, ChainKind::Function)) return false;
    }
    // What follows the newer list holds the local variable names. Three functions end at 4 + 36 =
    // 40, so a 100-byte chunk leaves 60 bytes for them.
    if (g_CodeFormatNew && at < size) {
        const uint64_t section = static_cast<uint64_t>(payload - file) + at;
        if (!Code_Variable_LoadLocals(file, fileSize, section, size - at)) {
            return ReportBadChunk("FUNC", "the local variable names are damaged");
        }
    }
    return true;
}

bool GlobalInit_Load(const uint8_t* payload, uint32_t size) {
    if (size < 4) return ReportBadChunk("GLOB", "%u bytes hold no count", size);
    const uint32_t count = LoadU32(payload);
    if (count > (size - 4) / 4) return ReportBadChunk("GLOB", "the list of %u codes runs past the chunk", count);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t code = static_cast<int32_t>(LoadU32(payload + 4 + 4 * i));
        // Needs the code count from an earlier Code_Scan; with a count of 0 a non-empty list is
        // refused.
        if (code < 0 || code >= g_CodeCount) {
            return ReportBadChunk("GLOB", "entry %u names code %d, outside the %d codes", i, code, g_CodeCount);
        }
    }
    s_globalInit = {count, payload + 4};
    return true;
}

uint32_t GlobalInit_Count() { return s_globalInit.count; }

// Gives -1 for an index past the list or when no list is loaded; no accepted entry is negative, so
// the two cannot be confused.
int32_t GlobalInit_CodeIndex(uint32_t i) {
    if (s_globalInit.list == nullptr || i >= s_globalInit.count) return -1;
    return static_cast<int32_t>(LoadU32(s_globalInit.list + 4 * i));
}

void DebugFile_Load(const char* gamePath) {
    if (gamePath == nullptr) return;
    // The extension of the file name only: a '.' in a directory name is not one.
    const char* slash = strrchr(gamePath, '/');
    // "data.v2/game" has no dot after its slash and so no debug file is looked for. A path without
    // a slash is searched whole.
    const char* dot = strrchr(slash != nullptr ? slash : gamePath, '.');
    if (dot == nullptr) return;
    const size_t stem = static_cast<size_t>(dot - gamePath);
    static const char kExtension[] = ".zrdebug";
    // sizeof counts the closing zero: "a/game.win" has a stem of 6, and 6 + 9 bytes hold
    // "a/game.zrdebug".
    char* path = static_cast<char*>(MM_ALLOC(stem + sizeof(kExtension)));
    memcpy(path, gamePath, stem);
    memcpy(path + stem, kExtension, sizeof(kExtension));
    if (FileExistsInBundle(path)) {
        int32_t length = 0;
        uint8_t* block = LoadFileFromBundle(path, &length);
        // The block passes to DebugFile_Walk. Its result is not used, so a damaged debug file does
        // not stop the game from loading.
        if (block != nullptr) DebugFile_Walk(block, static_cast<uint64_t>(length));
    }
    MM_FREE(path);
}

// Takes over the block whether or not it is accepted: on damage it is freed before false is
// returned. It must come from the allocator MM_FREE belongs to and must not be the block already
// held.
bool DebugFile_Walk(uint8_t* block, uint64_t size) {
    DebugFile_Release();
    s_debug.block = block;
    s_debug.size = size;
    if (WalkSideFile()) return true;
    ErrorConsole->Output("The debug file is damaged and is not used\n");
    DebugFile_Release();
    return false;
}

void DebugFile_Release() {
    MM_FREE(s_debug.block);
    // Clears the lists that pointed into the block and keeps a later call from freeing it twice.
    s_debug = DebugFile{};
}

bool DebugFile_Loaded() { return s_debug.block != nullptr; }

const uint8_t* DebugFile_Bytes(uint64_t* size) {
    *size = s_debug.block != nullptr ? s_debug.size : 0;
    return s_debug.block;
}

bool DebugFile_GetLineInfo(int32_t codeIndex, const uint8_t** words, uint32_t* wordCount) {
    const DebugFile& d = s_debug;
    // A code without line information gives false and leaves both outputs unset.
    if (d.lines == nullptr || codeIndex < 0 || static_cast<uint32_t>(codeIndex) >= d.lineCount) return false;
    const uint32_t at = LoadU32(d.lines + 4 * static_cast<uint32_t>(codeIndex));
    *wordCount = LoadU32(d.block + at);
    *words = d.block + at + 4;
    return true;
}

const char* DebugFile_GetSourceText(int32_t codeIndex) {
    const DebugFile& d = s_debug;
    if (d.sources == nullptr || codeIndex < 0 || static_cast<uint32_t>(codeIndex) >= d.sourceCount) return nullptr;
    const uint32_t at = LoadU32(d.sources + 4 * static_cast<uint32_t>(codeIndex));
    // The list entry leads to a word, and that word is the text's offset from the start of the
    // block.
    return TextAt(d.block, LoadU32(d.block + at));
}

uint32_t DebugFile_InstanceCount() { return s_debug.instanceCount; }
// Points into the debug block, so it ends with DebugFile_Release; DebugFile_InstanceCount gives
// its length in 32-bit words.
const uint8_t* DebugFile_InstanceEntries() { return s_debug.instances; }

// Forgets the pointers into the game file, so this belongs before its bytes are freed. A table set
// with Strings_SetCurrentTable stays current.
void CodeChunks_Reset() {
    s_code = CodeChunk{};
    s_operands = OperandMap{};
    ReleaseSharedStrings();
    s_strings = StringTable{};
    s_globalInit = GlobalInit{};
    g_HasCodeChunk = false;
    g_CodeCount = 0;
    g_pVariChunk = nullptr;
    g_VariWordCount = 0;
    g_VariGlobalCount = 0;
    g_VariInstanceCount = 0;
    g_VariLocalCount = 0;
    DebugFile_Release();
}
