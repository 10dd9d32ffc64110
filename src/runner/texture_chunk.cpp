/*
 * Reads the texture chunk: it makes a texture for each record that the chunk's table of file
 * offsets leads to and keeps the ids in s_textureIds. A second pass walks the page entries at
 * g_pTPAG and replaces each valid index into that table by the texture's id, in place. The entries
 * are registered last, when the ids are in. A failed bounds or alignment check ends the load
 * through ReportBadChunk before any entry is registered.
 */
#include "runner/texture_chunk.h"

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "graphics/gl/texture_module.h"
#include "graphics/texture_table.h"
#include "foundation/data_bytes.h"
#include "runner/game_data_loader.h"
#include "world/header_chunk.h"

namespace {

// Texture id by index in the chunk's table; it stays after the load and the next load replaces it.
int32_t* s_textureIds = nullptr;

}  // namespace

bool TXTR_Load(const uint8_t* payload, uint32_t size, uint8_t* file, uint64_t fileSize) {
    if (size < 4) return ReportBadChunk("TXTR", "no texture count");
    const uint32_t count = LoadU32(payload);
    // Dividing the size keeps a huge count from overflowing: a chunk of 12 bytes has room for (12
    // - 4) / 4 = 2 offsets, so a count of 3 is refused.
    if (count > (size - 4) / 4) return ReportBadChunk("TXTR", "%u textures do not fit the chunk", count);
    // The longer record has one more word between the flags and the image offset, so that offset
    // sits at byte 8 instead of byte 4.
    const uint32_t words = g_NewRuntime ? 3 : 2;
    MM_FREE(s_textureIds);
    // The four extra bytes keep the request above zero when the count is 0.
    s_textureIds = static_cast<int32_t*>(MM_ALLOC(static_cast<size_t>(count) * 4 + 4));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = LoadU32(payload + 4 + i * 4);
        if (!RangeFits(fileSize, entry, words * 4)) return ReportBadChunk("TXTR", "texture %u lies outside the file", i);
        const uint32_t flags = LoadU32(file + entry);
        const uint32_t extra = g_NewRuntime ? LoadU32(file + entry + 4) : 0;
        const uint32_t data = LoadU32(file + entry + (words - 1) * 4);
        // The image may run to the end of the file, never past it.
        if (data != 0 && data >= fileSize) return ReportBadChunk("TXTR", "the image of texture %u lies outside the file", i);
        const uint64_t room = data != 0 ? fileSize - data : 0;
        // An upper bound, not the image's exact length: with 500 bytes left in the file and a
        // chunk of 2000 it is 500.
        const int32_t length = static_cast<int32_t>(room < size ? room : size);
        s_textureIds[i] = TextureCreateFromFileImage(data != 0 ? file + data : nullptr, length, (flags & 1) != 0);
        if (extra != 0) {
            if (GLTexture* t = TextureGetGL(s_textureIds[i])) {
                t->mipLevels = static_cast<int32_t>(extra);
                t->flags |= 0x10;
            }
        }
    }
    if (g_pTPAG == nullptr || g_TPAGSize < 4) return true;
    const uint32_t pages = LoadU32(g_pTPAG);
    if (pages > (g_TPAGSize - 4) / 4) return ReportBadChunk("TPAG", "%u page entries do not fit the chunk", pages);
    for (uint32_t i = 0; i < pages; ++i) {
        const uint32_t at = LoadU32(g_pTPAG + 4 + i * 4);
        if (!RangeFits(fileSize, at, sizeof(ZRTPageEntry)))
            return ReportBadChunk("TPAG", "page entry %u lies outside the file", i);
        if (!PageEntryAligned(file + at)) return ReportBadChunk("TPAG", "page entry %u is misaligned", i);
        // The entries live in the chunk and are rewritten there: one placed
        // elsewhere would have another chunk's bytes (code, say) rewritten.
        const uint8_t* entry = file + at;
        if (entry < g_pTPAG || !RangeFits(g_TPAGSize, static_cast<uint64_t>(entry - g_pTPAG), sizeof(ZRTPageEntry)))
            return ReportBadChunk("TPAG", "page entry %u lies outside the chunk", i);
        uint8_t* field = file + at + 20;
        const int16_t index = static_cast<int16_t>(LoadU16(field));
        if (index < 0 || static_cast<uint32_t>(index) >= count) {
            DebugConsole->Output("what!!!!\n");
            // The entry is kept as it is; the line after says why.
            ReportBadChunk("TPAG", "page entry %u names texture %d, outside the %u textures of TXTR", i, index, count);
            continue;
        }
        const uint16_t id = static_cast<uint16_t>(s_textureIds[index]);
        // Low byte first: id 258 is written as 2, 1.
        field[0] = static_cast<uint8_t>(id);
        field[1] = static_cast<uint8_t>(id >> 8);
    }
    // Page entries of the file are texture handles from now on.
    for (uint32_t i = 0; i < pages; ++i)
        TexturePageEntries_Register(reinterpret_cast<const ZRTPageEntry*>(file + LoadU32(g_pTPAG + 4 + i * 4)), 1);
    return true;
}
