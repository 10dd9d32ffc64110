// Data structures as the debugger pages through them, and the edits that
// replace one element. An index that names no structure answers
// 0xFFFFFFFF (pages) or false (edits).
#pragma once
#include <cstdint>

class IBuffer;
struct RValue;

// At most this many elements (50) or grid cells (400) go in one page.
constexpr int32_t kDsPageElements = 50;
constexpr int32_t kDsPageGridCells = 400;

void VMDebug_WritePageCount(IBuffer* buffer, int32_t size, int32_t* start);
void VMDebug_WriteDsList(IBuffer* buffer, int32_t index, int32_t start);
void VMDebug_WriteDsStack(IBuffer* buffer, int32_t index, int32_t start);
void VMDebug_WriteDsQueue(IBuffer* buffer, int32_t index, int32_t start);
void VMDebug_WriteDsPriority(IBuffer* buffer, int32_t index, int32_t start);
void VMDebug_WriteDsMap(IBuffer* buffer, int32_t index, int32_t start);
void VMDebug_WriteDsGrid(IBuffer* buffer, int32_t index, int32_t start);

bool VMDebug_SetDsList(int32_t index, int32_t position, const RValue* value);
bool VMDebug_SetDsStack(int32_t index, int32_t position, const RValue* value);
bool VMDebug_SetDsQueue(int32_t index, int32_t position, const RValue* value);
bool VMDebug_SetDsPriority(int32_t index, int32_t position, const RValue* value);
bool VMDebug_SetDsMap(int32_t index, int32_t n, const RValue* value);
bool VMDebug_SetDsGrid(int32_t index, int32_t column, int32_t row, const RValue* value);

// By the debugger's kinds: 0 list, 1 map, 2 stack, 3 queue, 4 priority, 5 grid.
void VMDebug_WriteDsContents(int32_t kind, IBuffer* buffer, int32_t index, int32_t start);
bool VMDebug_SetDsValue(int32_t kind, int32_t index, int32_t position, int32_t y, const RValue* value);
