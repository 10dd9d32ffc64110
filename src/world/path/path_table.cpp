/*
 * Keeps paths and their names in two parallel arrays that share one index. The count marks the
 * slots handed out, the capacity those allocated. Loading empties the table before filling it from
 * the chunk, while run-time additions go on the end, so an index keeps its meaning until the table
 * is freed. The table owns both the path objects and the name copies.
 */
#include "world/path/path_table.h"

#include <cstdio>
#include <cstring>

#include "value/abi/runtime_error.h"
#include "foundation/memory_manager.h"
#include "foundation/data_bytes.h"
#include "world/path/path.h"

namespace {

CPath** s_paths = nullptr;
char** s_names = nullptr;
int32_t s_count = 0;
int32_t s_capacity = 0;

char* CopyName(const char* text) {
    const size_t len = strlen(text);
    char* copy = static_cast<char*>(MM_ALLOC(len + 1));
    memcpy(copy, text, len + 1);
    return copy;
}

// Both arrays hold at least `count` entries; new entries are empty. They
// never shrink.
void Grow(int32_t count) {
    if (count <= s_capacity) return;
    s_paths = static_cast<CPath**>(MM_REALLOC(s_paths, sizeof(CPath*) * static_cast<size_t>(count)));
    s_names = static_cast<char**>(MM_REALLOC(s_names, sizeof(char*) * static_cast<size_t>(count)));
    for (int32_t i = s_capacity; i < count; ++i) {
        s_paths[i] = nullptr;
        s_names[i] = nullptr;
    }
    s_capacity = count;
}

}  // namespace

void Path_Free() {
    // Runs to the capacity, not the count: Grow nulls new entries and Path_Delete nulls emptied
    // ones, so each slot holds an owned pointer or null.
    for (int32_t i = 0; i < s_capacity; ++i) {
        delete s_paths[i];
        MM_FREE(s_names[i]);
    }
    MM_FREE(s_paths);
    MM_FREE(s_names);
    s_paths = nullptr;
    s_names = nullptr;
    s_count = 0;
    s_capacity = 0;
}

void Path_Init() { Path_Free(); }

void Path_Draw(int32_t index, bool absolute, float x, float y) {
    if (CPath* p = Path_Get(index)) p->Draw(absolute, x, y);
}

bool Path_Load(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize) {
    Path_Free();
    if (size < 4) return ReportBadChunk("PATH", "the chunk is too short for its count");
    const uint32_t count = LoadU32(payload);
    // Dividing the size avoids the overflow that multiplying the count could cause: a 12-byte
    // chunk holds at most (12 - 4) / 4 = 2 entries.
    if (count > (size - 4) / 4) return ReportBadChunk("PATH", "the chunk lists %u paths, more than it holds", count);
    Grow(static_cast<int32_t>(count));
    s_count = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = LoadU32(payload + 4 + 4ull * i);
        // A zero offset leaves the slot empty but still uses up its index, so later paths keep
        // their numbers.
        if (entry == 0) continue;
        uint32_t nameAt = 0;
        // The entry's first word is the file offset of its name; zero means an empty name.
        if (!ReadU32At(file, fileSize, entry, &nameAt) || (nameAt != 0 && !NameFits(file, fileSize, nameAt))) {
            Path_Free();
            return ReportBadChunk("PATH", "path %u: its entry or name lies outside the file", i);
        }
        auto* path = new CPath();
        if (!path->LoadFromData(file, fileSize, entry)) {
            // Not stored in the table yet, so Path_Free would miss it.
            delete path;
            Path_Free();
            return ReportBadChunk("PATH", "path %u: its points lie outside the file", i);
        }
        s_paths[i] = path;
        MM_FREE(s_names[i]);
        s_names[i] = CopyName(nameAt != 0 ? reinterpret_cast<const char*>(file + nameAt) : "");
    }
    return true;
}

// Counts empty slots too, so a loop up to it must test each index.
int32_t Path_Count() { return s_count; }

bool Path_Exists(int32_t index) { return index >= 0 && index < s_count && s_paths[index] != nullptr; }

CPath* Path_Get(int32_t index) { return Path_Exists(index) ? s_paths[index] : nullptr; }

const char* Path_GetName(int32_t index) {
    if (!Path_Exists(index) || s_names[index] == nullptr) return "<undefined>";
    return s_names[index];
}

int32_t Path_Find(const char* name) {
    if (name == nullptr) return -1;
    // When names repeat, the lowest index wins.
    for (int32_t i = 0; i < s_count; ++i) {
        if (s_paths[i] != nullptr && s_names[i] != nullptr && strcmp(s_names[i], name) == 0) return i;
    }
    return -1;
}

int32_t Path_Add() {
    // With three slots in use, the new index is 3 and the name "__newpath3".
    const int32_t index = s_count;
    Grow(index + 1);
    s_count = index + 1;
    char name[32];
    snprintf(name, sizeof(name), "__newpath%d", index);
    s_names[index] = CopyName(name);
    s_paths[index] = new CPath();
    return index;
}

bool Path_Delete(int32_t index) {
    if (!Path_Exists(index)) return false;
    delete s_paths[index];
    MM_FREE(s_names[index]);
    s_paths[index] = nullptr;
    s_names[index] = nullptr;
    return true;
}

int32_t Path_Duplicate(int32_t index) {
    if (!Path_Exists(index)) return -1;
    // Adding may move the arrays, so the source is looked up again afterwards. The copy keeps its
    // generated name, and a failed copy still uses up an index.
    const int32_t copy = Path_Add();
    if (!s_paths[copy]->Assign(s_paths[index])) {
        Path_Delete(copy);
        return -1;
    }
    return copy;
}

bool Path_Assign(int32_t destination, int32_t source) {
    if (!Path_Exists(source) || destination < 0 || destination >= s_count) return false;
    if (destination == source) {
        Error_Show_Action("ERROR: Can not assign a path to itself!", false);
        return false;
    }
    // An empty destination gets a new path but no name, so Path_GetName still answers
    // "<undefined>".
    if (s_paths[destination] == nullptr) s_paths[destination] = new CPath();
    return s_paths[destination]->Assign(s_paths[source]);
}
