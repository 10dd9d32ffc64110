/*
 * Binds bytecode instructions to handlers and maps code offsets to instruction indices and source
 * lines. Preparation walks the code twice with the same sizing rule, first to count instructions
 * and then to fill both tables, and finally builds the prepared stream; index lookups read the map
 * it leaves. The line functions stand apart from that: one finds the record for a code offset, and
 * the other two turn its text position into a line number or the line's text.
 */
#include "vm/interpreter/vm_bytecode.h"

#include <cstdlib>
#include <cstring>

#include "vm/interpreter/vm_debug.h"
#include "vm/interpreter/vm_handlers.h"
#include "vm/interpreter/vm_prepared.h"
#include "foundation/memory_manager.h"

const uint8_t g_VMOperandSize[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
// Differs from the operand sizes: a variable takes 4 bytes in the code but 16 on the stack.
const uint8_t g_VMStackSize[16] = {8, 4, 4, 8, 4, 16, 8, 8, 0, 0, 0, 0, 0, 0, 0, 4};

int VMBuffer_TypeSize(int type) {
    static const int sizes[7] = {8, 4, 4, 8, 4, 4, 4};
    return type >= 0 && type <= 6 ? sizes[type] : 0;
}

static uint32_t LoadWord(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

VMHandler VMBuffer_HandlerFor(uint32_t word, const uint8_t* operand) {
    const uint32_t op = VMWord_Opcode(word);
    // Must come before the opcode tests: 0xFF masked to five bits is 31, which would bind as
    // OP_POPZ_BREAK.
    if ((word >> 24) == 0xFF) return DoBreak;
    // Matches both type fields variable and a short field of -7 (0xFFF9).
    if (op == OP_POP && (word & 0xFFFFFF) == 0x55FFF9 && VMWord_HasOperand(word)) return g_VMHandlers.popLocal;
    if (op == OP_CONV && (word & 0xFF0F00) == 0x520000) return g_VMHandlers.convIntToVariable;
    if (op == OP_CALL && VMWord_Type1(word) == 2 && VMWord_HasOperand(word)) {
        int32_t id;
        std::memcpy(&id, operand, 4);
        // Id 499999 and ids from 500000 up fall through to the opcode's general handler.
        if (id >= 100000 && id < 500000 && id != 499999) return g_VMHandlers.callScriptById;
        if (id <= 99999) return g_VMHandlers.callBuiltin;
    }
    return g_VMHandlers.opcodes[op];
}

void VMBuffer_Prepare(VMBuffer* b) {
    if (b == nullptr || b->m_pHandlers != nullptr) return;
    const uint32_t length = b->m_pBuffer != nullptr && b->m_size > 0 ? static_cast<uint32_t>(b->m_size) : 0;

    // Count the instructions; a trailing partial word or an operand cut off
    // by the end counts as one more instruction, which stops the run.
    uint32_t count = 0;
    for (uint32_t o = 0; o < length;) {
        ++count;
        if (length - o < 4) break;
        const uint32_t size = VMWord_Size(VM_WordBeneathBreakpoint(b->m_pBuffer + o, LoadWord(b->m_pBuffer + o)));
        // Comparing with the bytes left keeps a cut-off operand from carrying o past the end.
        o = size > length - o ? length : o + size;
    }

    // Cleared memory supplies the terminating null handler and the zeros that mark operand words
    // in the map. For 12 bytes holding an 8-byte and a 4-byte instruction, the map becomes 0, 0,
    // 1, 2.
    auto* handlers = static_cast<VMHandler*>(MM_ALLOC_CLEAR(sizeof(VMHandler) * (uint64_t(count) + 1)));
    auto* map = static_cast<int32_t*>(MM_ALLOC_CLEAR(sizeof(int32_t) * (uint64_t(length / 4) + 1)));

    uint32_t o = 0;
    for (uint32_t i = 0; i < count; ++i) {
        map[o / 4] = static_cast<int32_t>(i);
        if (length - o < 4) {
            handlers[i] = DoTruncated;
            o = length;
            continue;
        }
        // An armed breakpoint is sized as the instruction it replaced and
        // keeps the Break handler until it is disarmed.
        const uint32_t found = LoadWord(b->m_pBuffer + o);
        const uint32_t word = VM_WordBeneathBreakpoint(b->m_pBuffer + o, found);
        const uint32_t size = VMWord_Size(word);
        if (size > length - o) {
            handlers[i] = DoTruncated;
            o = length;
            continue;
        }
        handlers[i] = word != found ? DoBreak : VMBuffer_HandlerFor(word, b->m_pBuffer + o + 4);
        o += size;
    }
    // With a trailing partial word this slot already holds that word's index, so it is left alone.
    if (length % 4 == 0) map[length / 4] = static_cast<int32_t>(count);
    b->m_pHandlers = reinterpret_cast<void**>(handlers);
    b->m_pOffsetMap = map;
    VMPrepared_Build(b);
}

int64_t VMBuffer_IndexAt(const VMBuffer* b, int64_t offset) {
    if (b == nullptr || b->m_pOffsetMap == nullptr || offset < 0 || offset > b->m_size || offset % 4 != 0) return -1;
    const int32_t index = b->m_pOffsetMap[offset / 4];
    // Words inside operands hold 0, which only offset 0 may mean.
    if (index == 0 && offset != 0) return -1;
    return index;
}

// ------------------------------------------------------------- line tables

const VMLineRecord* DebugInfo_FindLine(const VMBuffer* table, int32_t offset) {
    if (table == nullptr || table->m_pBuffer == nullptr || table->m_size < 8) return nullptr;
    const auto* records = reinterpret_cast<const VMLineRecord*>(table->m_pBuffer);
    const int32_t count = table->m_size / 8;
    const VMLineRecord* found = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        // Relies on records in ascending offset order: with offsets 0, 8 and 20, a lookup of 12
        // yields the record at 8. An offset before the first record yields null.
        if (static_cast<int64_t>(records[i].offset) > offset) break;
        found = &records[i];
    }
    return found;
}

int DebugInfo_LineNumber(const VMLineRecord* record, const char* source, char** outName) {
    if (outName != nullptr) *outName = nullptr;
    if (record == nullptr || source == nullptr) return -1;
    const int64_t n = static_cast<int64_t>(std::strlen(source));
    int64_t p = record->textPos;
    // A position past the end moves to the last byte; empty text then gives -1.
    if (p > n) p = n - 1;
    if (p < 0) return -1;
    if (p == 0) return 1;

    int count = 0;
    const char* directive = nullptr;
    for (int64_t at = p; at >= 1; --at) {
        const unsigned char c = static_cast<unsigned char>(source[at]);
        if (c >= 0x80 && c <= 0xBF) continue;  // inside a UTF-8 character
        if (c != '\n') continue;
        // The backward scan stops at the nearest directive, so count holds only the newlines after
        // it, including the one ending its own line.
        if (std::strncmp(source + at + 1, "#line ", 6) == 0) {
            directive = source + at + 1;
            break;
        }
        ++count;
    }
    if (directive == nullptr) return 1 + count;

    const char* s = directive + 6;
    const char* nameStart = s;
    while (*s != '\0' && *s != ' ' && *s != '\t' && *s != '\r' && *s != '\n') ++s;
    const size_t nameLength = static_cast<size_t>(s - nameStart);
    while (*s == ' ' || *s == '\t') ++s;
    const long number = std::strtol(s, nullptr, 10);
    if (outName != nullptr) {
        char* name = static_cast<char*>(std::malloc(nameLength + 1));
        if (name != nullptr) {
            std::memcpy(name, nameStart, nameLength);
            name[nameLength] = '\0';
        }
        *outName = name;
    }
    // The line right after a directive numbered 10 has count 1, giving 1 + 10 - 1 = 10.
    return count + static_cast<int>(number) - 1;
}

const char* DebugInfo_LineText(const VMLineRecord* record, const char* source) {
    // Shared by all calls: the returned text lasts only until the next one, and longer lines are
    // cut at 255 bytes.
    static char line[256];
    if (record == nullptr || source == nullptr) return "<unknown source line>";
    // The text position counts characters here.
    int64_t characters = 0;
    for (const char* s = source; *s != '\0'; ++s) {
        if ((static_cast<unsigned char>(*s) & 0xC0) != 0x80) ++characters;
    }
    int64_t p = record->textPos;
    if (p > characters) p = characters - 1;
    if (p < 0) p = 0;

    const char* s = source;
    const char* lineStart = source;
    for (int64_t i = 0; i < p && *s != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(*s);
        int width = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // Stops at the terminator, so a character cut short cannot step past the text.
        for (int k = 0; k < width && *s != '\0'; ++k) ++s;
        // Only characters before p are consumed, so a position on a newline still belongs to the
        // line it ends: in "ab\ncd", 2 gives "ab" and 3 gives "cd".
        if (c == '\n') lineStart = s;
    }
    size_t n = 0;
    for (const char* t = lineStart; *t != '\0' && *t != '\n' && n < sizeof(line) - 1; ++t) line[n++] = *t;
    line[n] = '\0';
    return line;
}
