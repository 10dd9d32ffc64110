/*
 * Reads and checks the slot list at the head of an asset chunk; Open has to succeed first, because
 * Slot relies on its count and text limit.
 */
#include "sprite/asset_slots.h"

#include "foundation/data_bytes.h"

bool AssetSlots::Open(uint32_t size) {
    if (size < 4) return ReportBadChunk(chunk, "no slot count");
    count = LoadU32(payload);
    // Dividing avoids the overflow that count x 4 could cause: a size of 12 allows (12 - 4) / 4 =
    // 2 slots.
    if (count > (size - 4) / 4) return ReportBadChunk(chunk, "%u slots do not fit the chunk", count);
    textLimit = TextLimit(file, fileSize);
    return true;
}

bool AssetSlots::Slot(uint32_t i, uint32_t* entry, const char** name) const {
    *entry = LoadU32(payload + 4 + i * 4);
    *name = nullptr;
    if (*entry == 0) return true;
    uint32_t nameOffset;
    if (!ReadU32At(file, fileSize, *entry, &nameOffset))
        return ReportBadChunk(chunk, "%s %u lies outside the file", what, i);
    if (nameOffset != 0 && nameOffset >= textLimit)
        return ReportBadChunk(chunk, "the name of %s %u lies outside the file", what, i);
    *name = nameOffset != 0 ? reinterpret_cast<const char*>(file + nameOffset) : "";
    return true;
}
