// Comma-separated text into a ds_grid of strings, and the load_csv built-in.
#include "builtins/file/csv_reader.h"

#include <cstring>
#include <string>
#include <vector>

#include "builtins/file/file_internal.h"
#include "value/abi/runtime_error.h"
#include "foundation/io/file_io.h"
#include "foundation/memory_manager.h"
#include "value/ds/ds_grid.h"
#include "value/ds/ds_pool.h"
#include "value/rvalue.h"

namespace {

constexpr int64_t kCellFloor = int64_t(1) << 24;
constexpr int64_t kCellsPerByte = 1024;

struct Line {
    int32_t start;
    int32_t length;
};

// Walks one line by the quote rules and hands each field to `store` with its
// column, as text and length; answers the number of separating commas. Up to
// the first quote mark of the line the fields are the text between commas,
// handed where they lie; from there on the rules build each field in
// `field`, character by character.
template <typename Store>
int32_t WalkLine(const char* line, int32_t length, std::string& field, Store store)
{
    const char* const end = line + length;
    const char* at = line;
    int32_t column = 0;
    for (;;) {
        const char* comma = static_cast<const char*>(std::memchr(at, ',', static_cast<size_t>(end - at)));
        const char* fieldEnd = comma != nullptr ? comma : end;
        if (std::memchr(at, '"', static_cast<size_t>(fieldEnd - at)) != nullptr) break;
        store(column, at, static_cast<size_t>(fieldEnd - at));
        if (comma == nullptr) return column;
        ++column;
        at = comma + 1;
    }
    bool inQuotes = false;
    bool fieldStart = true;
    bool pendingQuote = false;
    field.clear();
    for (const char* p = at; p < end; ++p) {
        const char c = *p;
        if (c == '"') {
            const bool closes = p + 1 >= end || p[1] == ',';
            if (inQuotes && closes) {
                inQuotes = false;
            } else if (fieldStart) {
                inQuotes = true;
            } else if (!pendingQuote) {
                pendingQuote = true;
            } else {
                pendingQuote = false;
                field += '"';
            }
            fieldStart = false;
        } else if (c == ',' && !inQuotes) {
            store(column, field.data(), field.size());
            ++column;
            field.clear();
            fieldStart = true;
        } else {
            field += c;
            fieldStart = false;
        }
    }
    store(column, field.data(), field.size());
    return column;
}

}  // namespace

int32_t LoadCSVTextToGrid(const char* text, int32_t length)
{
    if (!text || length <= 0) return -1;
    // Lines end at a line feed, a carriage return, or the pair; text after
    // the last line end is no row.
    std::vector<Line> lines;
    const char* const end = text + length;
    for (const char* start = text; start < end;) {
        // One pass to whichever end comes first: looking for a line feed
        // through the whole rest of a text whose lines end in carriage
        // returns alone went over it again for every line.
        const char* lineEnd = start;
        while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r') ++lineEnd;
        if (lineEnd == end) break;
        lines.push_back({static_cast<int32_t>(start - text), static_cast<int32_t>(lineEnd - start)});
        start = lineEnd + 1;
        if (*lineEnd == '\r' && start < end && *start == '\n') ++start;
    }
    if (lines.empty()) return -1;

    std::string field;
    const int32_t width =
        1 + WalkLine(text + lines[0].start, lines[0].length, field, [](int32_t, const char*, size_t) {});
    const int32_t rows = static_cast<int32_t>(lines.size());
    // A wide first line over many short lines asks for a grid far larger
    // than the text: beyond a generous floor, the cells must stay in
    // proportion to the bytes really there.
    const int64_t cells = int64_t(width) * rows;
    if (cells > kCellFloor && cells > int64_t(length) * kCellsPerByte) return -1;
    const int32_t index = DsGridCreate(width, rows);
    CDS_Grid* grid = DsGridGet(index);
    if (!grid) return -1;
    for (int32_t r = 0; r < rows; ++r) {
        // An empty line starts no field; its row keeps the grid's initial
        // values.
        if (lines[r].length == 0) continue;
        WalkLine(text + lines[r].start, lines[r].length, field, [&](int32_t column, const char* at, size_t n) {
            if (column >= width) return;
            // (a cell's text ends at a zero byte, as a C string's does)
            if (RValue* cell = grid->Cell(column, r)) RValue_SetStringBytes(cell, at, strnlen(at, n));
        });
    }
    return index;
}

int32_t LoadCSVToGrid(const char* fileName)
{
    if (!fileName) return -1;
    int32_t length = 0;
    uint8_t* block = nullptr;
    if (SaveAreaHasFile(fileName))
        block = LoadFileFromSaveArea(fileName, &length);
    else if (BundleHasFile(fileName))
        block = LoadFileFromBundle(fileName, &length);
    if (!block) return -1;
    const int32_t index = LoadCSVTextToGrid(reinterpret_cast<const char*>(block), length);
    MM_FREE(block);
    return index;
}

void F_LoadCsv(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    result.flags = 0;
    result.kind = KIND_REAL;
    result.val = -1;
    if (RValue_Kind(args[0]) != KIND_STRING) {
        Error_Show_Action("load_csv - parameter should be a filename", false);
        return;
    }
    result.val = LoadCSVToGrid(RValue_StringText(args[0]));
}
