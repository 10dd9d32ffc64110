// Comma-separated text into a ds_grid of strings, and the load_csv built-in.
#include "builtins/file/csv_reader.h"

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
// column; answers the number of separating commas.
template <typename Store>
int32_t WalkLine(const char* line, int32_t length, Store store)
{
    std::string field;
    field.reserve(static_cast<size_t>(length) + 1);
    bool inQuotes = false;
    bool fieldStart = true;
    bool pendingQuote = false;
    int32_t column = 0;
    for (int32_t i = 0; i < length; ++i) {
        const char c = line[i];
        if (c == '"') {
            const bool closes = i + 1 >= length || line[i + 1] == ',';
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
            store(column, field);
            ++column;
            field.clear();
            fieldStart = true;
        } else {
            field += c;
            fieldStart = false;
        }
    }
    store(column, field);
    return column;
}

}  // namespace

int32_t LoadCSVTextToGrid(const char* text, int32_t length)
{
    if (!text || length <= 0) return -1;
    // Lines end at a line feed, a carriage return, or the pair; text after
    // the last line end is no row.
    std::vector<Line> lines;
    int32_t start = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.push_back({start, i - start});
        if (text[i] == '\r' && i + 1 < length && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (lines.empty()) return -1;

    const int32_t width =
        1 + WalkLine(text + lines[0].start, lines[0].length, [](int32_t, const std::string&) {});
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
        WalkLine(text + lines[r].start, lines[r].length, [&](int32_t column, const std::string& field) {
            if (column >= width) return;
            RValue cell;
            cell.kind = KIND_UNDEFINED;
            cell.flags = 0;
            cell.v64 = 0;
            RValue_MakeString(&cell, field.c_str());
            DsGrid_SetCell(grid, column, r, &cell);
            RValue_Free(&cell);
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
