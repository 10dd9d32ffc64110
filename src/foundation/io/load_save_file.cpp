/*
 * Emulates C file handles on one growable heap block, so callers read, write and seek in memory.
 * Opening loads the bytes or starts empty, and one position then serves reads and writes alike.
 * Writes go through WriteBytes, which asks EnsureSize for room; reads stop at size, the end that
 * feof tests. The position may stand past size, and a later write fills the gap with zero bytes.
 * Only LoadSave_fclose stores anything, so a handle that is never closed loses its changes.
 */
#include "foundation/io/load_save_file.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/io/file_io.h"
#include "foundation/memory_manager.h"
#include "value/rvalue.h"

namespace {

// Longest run of characters handed to strtod in one read; longer runs are not
// numbers any game writes.
constexpr int32_t kMaxNumberText = 4096;

bool IsSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Makes room for `needed` addressable bytes; new bytes read as zero.
bool EnsureSize(LoadSaveFile* f, int64_t needed)
{
    if (needed > INT32_MAX) return false;
    // Doubling runs in 64 bits, so it can't wrap: for 200 bytes and no block yet, 64 becomes 128,
    // then 256. capacity is then 256 while size becomes only 200.
    if (needed > f->capacity) {
        int64_t cap = f->capacity > 0 ? f->capacity : 64;
        while (cap < needed) cap *= 2;
        if (cap > INT32_MAX) cap = INT32_MAX;
        auto* block = static_cast<uint8_t*>(MM_ALLOC_CLEAR(static_cast<uint64_t>(cap)));
        if (!block) return false;
        if (f->data && f->size > 0) memcpy(block, f->data, static_cast<size_t>(f->size));
        // The old block goes only after the copy, so a failed allocation leaves the contents
        // intact. Pointers taken earlier from LoadSave_GetData end here.
        MM_FREE(f->data);
        f->data = block;
        f->capacity = static_cast<int32_t>(cap);
    }
    if (needed > f->size) f->size = static_cast<int32_t>(needed);
    return true;
}

// Writes all length bytes or none, and returns 0 when the block can't grow. src must not lie in
// the file's own block, which growth frees before the copy.
int32_t WriteBytes(LoadSaveFile* f, const uint8_t* src, int64_t length)
{
    if (!src || length <= 0) return 0;
    const int64_t start = std::max(f->position, 0);
    if (!EnsureSize(f, start + length)) return 0;
    memcpy(f->data + start, src, static_cast<size_t>(length));
    f->position = static_cast<int32_t>(start + length);
    f->used = std::min(f->size, std::max(f->used, f->position));
    return static_cast<int32_t>(length);
}

}  // namespace

LoadSaveFile* LoadSave_fopen(const char* path, const char* mode)
{
    if (!path || !mode) return nullptr;
    const bool r = strchr(mode, 'r') != nullptr;
    const bool w = strchr(mode, 'w') != nullptr;
    const bool a = strchr(mode, 'a') != nullptr;
    const bool t = strchr(mode, 't') != nullptr;
    const bool plus = strchr(mode, '+') != nullptr;

    LoadSaveFile* f = nullptr;
    if (r || a) {
        int32_t len = 0;
        uint8_t* block = LoadFileFromBundle(path, &len);
        if (!block) block = LoadFileFromSaveArea(path, &len);
        if (block) {
            f = static_cast<LoadSaveFile*>(MM_ALLOC_CLEAR(sizeof(LoadSaveFile)));
            if (!f) {
                MM_FREE(block);
                return nullptr;
            }
            f->data = block;
            f->capacity = len > 0 ? len : 1;
            f->size = len;
            f->used = len;
            // Just the position skips the mark. Its three bytes stay in data, so seeking to 0
            // finds them again and closing writes them back.
            if (t && len > 2 && block[0] == 0xEF && block[1] == 0xBB && block[2] == 0xBF) f->position = 3;
        }
    }
    if (a || w || plus) {
        // Nothing was read: the mode has neither "r" nor "a", or no file was loaded. A zeroed
        // object is an empty file whose first write allocates the block.
        if (!f) {
            f = static_cast<LoadSaveFile*>(MM_ALLOC_CLEAR(sizeof(LoadSaveFile)));
            if (!f) return nullptr;
        } else if (a) {
            f->position = f->size;
        }
        const size_t n = strlen(path) + 1;
        f->path = static_cast<char*>(MM_ALLOC(n));
        if (f->path) memcpy(f->path, path, n);
        f->writeBack = 1;
    }
    if (!f) return nullptr;
    f->text = t ? 1 : 0;
    return f;
}

bool LoadSave_fclose(LoadSaveFile* f)
{
    if (!f) return false;
    bool ok = true;
    // The length is used, not capacity, so spare room from doubling stays out of the saved file.
    if (f->writeBack && f->path) ok = SaveFileToSaveArea(f->path, f->data, f->used);
    MM_FREE(f->path);
    MM_FREE(f->data);
    MM_FREE(f);
    return ok;
}

int32_t LoadSave_ftell(LoadSaveFile* f) { return f ? f->position : 0; }

int32_t LoadSave_fseek(LoadSaveFile* f, int32_t offset, int32_t origin)
{
    if (!f) return 0;
    switch (origin) {
    case 0:
        f->position = std::max(offset, 0);
        break;
    case 1: {
        const int64_t p = int64_t(f->position) + offset;
        f->position = static_cast<int32_t>(std::clamp<int64_t>(p, 0, INT32_MAX));
        break;
    }
    case 2:
        // With size 100, offset 10 gives 90, a negative offset gives 100 and an offset of 500
        // gives 0.
        f->position = f->size - std::min(f->size, std::max(offset, 0));
        break;
    default:
        break;
    }
    return f->position;
}

bool LoadSave_feof(LoadSaveFile* f) { return !f || f->position >= f->size; }

bool LoadSave_feoln(LoadSaveFile* f)
{
    if (LoadSave_feof(f)) return true;
    const uint8_t c = f->data[f->position];
    return c == '\r' || c == '\n';
}

int LoadSave_fgetc(LoadSaveFile* f)
{
    if (!f) return -1;
    if (f->position >= f->size) {
        if (f->position < INT32_MAX) ++f->position;
        return -1;
    }
    // A stored byte 255 also comes back as -1; ask LoadSave_feof before the read to tell it from
    // the end.
    return static_cast<int8_t>(f->data[f->position++]);
}

int32_t LoadSave_fread(void* dst, int32_t elementSize, int32_t count, LoadSaveFile* f)
{
    if (!f || !dst) return 0;
    // Counts bytes, not elements: 3 elements of 4 bytes with 10 bytes left copy and return 10,
    // cutting the last element short.
    int64_t length = int64_t(elementSize) * count;
    if (length <= 0) return 0;
    const int32_t start = std::max(f->position, 0);
    if (start >= f->size) return 0;
    length = std::min<int64_t>(length, f->size - start);
    memcpy(dst, f->data + start, static_cast<size_t>(length));
    f->position = start + static_cast<int32_t>(length);
    return static_cast<int32_t>(length);
}

int32_t LoadSave_fwrite(const void* src, int32_t elementSize, int32_t count, LoadSaveFile* f)
{
    if (!f) return 0;
    return WriteBytes(f, static_cast<const uint8_t*>(src), int64_t(elementSize) * count);
}

int32_t LoadSave_freadreal(LoadSaveFile* f, RValue* result)
{
    if (!f) return 0;
    int32_t p = std::max(f->position, 0);
    // strtod's own leading white space, counted among the characters used.
    while (p < f->size && IsSpace(f->data[p])) ++p;
    int32_t end = p;
    while (end < f->size && end - p < kMaxNumberText && f->data[end] != 0 && !IsSpace(f->data[end])) ++end;
    // strtod needs a terminated copy, as data need not end in a zero byte. For "  12.5 x" from
    // position 0, p is 2, end is 6, and 6 characters are used.
    const std::string number(reinterpret_cast<const char*>(f->data) + p, static_cast<size_t>(end - p));
    char* stop = nullptr;
    const double v = strtod(number.c_str(), &stop);
    if (result) {
        result->val = v;
        result->flags = 0;
        result->kind = KIND_REAL;
    }
    const int32_t taken = static_cast<int32_t>(stop - number.c_str());
    if (taken == 0) return 0;  // no number: nothing is used, as with strtod
    const int32_t used = p + taken - std::max(f->position, 0);
    f->position = p + taken;
    return used;
}

int32_t LoadSave_fputs(LoadSaveFile* f, const char* text)
{
    if (!f || !text || !text[0]) return 0;
    // Room for the whole text is made first (all of it or nothing is
    // written), then it goes in run by run: a copy of a long text could be
    // refused, and ended the game.
    auto needsReturn = [text](const char* c) { return *c == '\n' && (c == text || c[-1] != '\r'); };
    int64_t length = 0;
    // Only the text itself is looked at, so a leading line feed gets its return whatever byte the
    // file holds before it. "a\nb" counts 1 + 2 + 1 = 4.
    for (const char* c = text; *c; ++c) length += needsReturn(c) ? 2 : 1;
    if (!EnsureSize(f, std::max(f->position, 0) + length)) return 0;
    const char* run = text;
    for (const char* c = text;; ++c) {
        if (*c != 0 && !needsReturn(c)) continue;
        WriteBytes(f, reinterpret_cast<const uint8_t*>(run), c - run);
        if (*c == 0) break;
        WriteBytes(f, reinterpret_cast<const uint8_t*>("\r"), 1);
        run = c;  // the line break begins the next run
    }
    return static_cast<int32_t>(length);
}

const uint8_t* LoadSave_GetData(const LoadSaveFile* f) { return f ? f->data : nullptr; }
int32_t LoadSave_GetSize(const LoadSaveFile* f) { return f ? f->size : 0; }
