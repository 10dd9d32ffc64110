/*
 * Tests a block of tagged chunks and the texts in it, and reports damage on the error console.
 * Container_Check judges the block as a whole; Container_NextChunk then steps through it, with the
 * caller's offset variable carrying the position from one call to the next. The text tests look
 * for a terminating zero within the block, so that a text found good can be read without running
 * past the end.
 */
#include "foundation/data_bytes.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/console.h"

bool TextFits(const uint8_t* base, uint64_t size, uint64_t offset) {
    if (base == nullptr || offset >= size) return false;
    return memchr(base + offset, 0, static_cast<size_t>(size - offset)) != nullptr;
}

bool NameFits(const uint8_t* base, uint64_t size, uint64_t offset) {
    if (base == nullptr || offset >= size) return false;
    // The extra byte is room for the terminating zero: a name of 1024 characters passes, one of
    // 1025 does not.
    const uint64_t span = size - offset < kMaxNameLength + 1 ? size - offset : kMaxNameLength + 1;
    return memchr(base + offset, 0, static_cast<size_t>(span)) != nullptr;
}

uint64_t TextLimit(const uint8_t* base, uint64_t size) {
    if (base == nullptr) return 0;
    // Searching backwards meets the last zero first. For the three bytes 'a', 0, 'b' the result is
    // 2: texts starting at 0 or 1 end inside the block, one starting at 2 does not.
    for (uint64_t i = size; i > 0; --i) {
        if (base[i - 1] == 0) return i;
    }
    return 0;
}

ChunkName ChunkIdText(uint32_t id) {
    ChunkName name{};
    for (int i = 0; i < 4; ++i) {
        // The lowest byte is the first character, so 0x4D524F46 gives "FORM".
        char c = static_cast<char>((id >> (8 * i)) & 0xFF);
        name.text[i] = (c >= 32 && c < 127) ? c : '?';
    }
    name.text[4] = '\0';
    return name;
}

bool Container_Check(const uint8_t* data, uint64_t size, const char* what) {
    if (data == nullptr) {
        ErrorConsole->Output("%s: no data\n", what);
        return false;
    }
    // Any other first word is another kind of file, whatever follows it.
    if (size >= 4 && memcmp(data, "FORM", 4) != 0) {
        ErrorConsole->Output("%s does not begin with \"FORM\" (it begins with \"%s\"): it is no game data\n", what,
                             ChunkIdText(LoadU32(data)).text);
        return false;
    }
    if (size <= 8) {
        ErrorConsole->Output("%s is damaged: %llu bytes hold no chunks\n", what, static_cast<unsigned long long>(size));
        return false;
    }
    const uint64_t length = LoadU32(data + 4);
    // The sum is made in 64 bits, so a huge length word cannot wrap round. A block of 20 bytes
    // needs the length word 12.
    if (length + 8 != size) {
        ErrorConsole->Output("%s is damaged: its length word says %llu bytes, the file holds %llu\n", what,
                             static_cast<unsigned long long>(length + 8), static_cast<unsigned long long>(size));
        return false;
    }
    return true;
}

ChunkStep Container_NextChunk(const uint8_t* data, uint64_t size, uint64_t* offset, ChunkView* chunk) {
    const uint64_t at = *offset;
    if (at >= size) return ChunkStep::End;
    if (!RangeFits(size, at, 8)) {
        ErrorConsole->Output("Bad chunk head at offset %llu of the game data: the file ends inside it\n",
                             static_cast<unsigned long long>(at));
        return ChunkStep::Damaged;
    }
    chunk->id = LoadU32(data + at);
    chunk->size = LoadU32(data + at + 4);
    chunk->payload = at + 8;
    // *offset moves only after this test, so a damaged chunk leaves it at that chunk's head.
    if (!RangeFits(size, chunk->payload, chunk->size)) {
        ReportBadChunk(ChunkIdText(chunk->id).text, "its size of %u bytes runs past the end of the file",
                       chunk->size);
        return ChunkStep::Damaged;
    }
    *offset = chunk->payload + chunk->size;
    return ChunkStep::Chunk;
}

bool ReportBadChunk(const char* chunkId, const char* fmt, ...) {
    char message[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(message, sizeof(message), fmt, args);
    va_end(args);
    ErrorConsole->Output("Bad %s chunk in the game data: %s\n", chunkId, message);
    return false;
}
