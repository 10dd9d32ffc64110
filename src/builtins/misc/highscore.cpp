/*
 * Keeps ten entries in memory, ranked by falling value, and moves them to and from a small tagged
 * binary file. Start-up sets the texts, fills the table with defaults and then lets the file
 * overwrite them. HighscoreAdd raises the changed flag, which HighscoreSave needs to write
 * anything; loading clears it. The public functions count places from 1, the array from 0.
 */
#include "builtins/misc/highscore.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "foundation/io/file_io.h"
#include "foundation/io/file_paths.h"
#include "foundation/memory_manager.h"
#include "value/rvalue.h"

// Starts as null pointers, which Highscore_InitTexts takes as "not set yet".
HighscoreTexts g_HighscoreTexts{};

namespace {

constexpr const char* kFileName = "hiscore.dat";
constexpr int32_t kMaxNameLength = 256;
// Fills the 0 to 3 bytes after a name; the loader skips them without looking at their value.
constexpr uint8_t kPadding = 0xF0;

// hasName tells an entry without a name, for which HighscoreName gives null, from one whose name
// is an empty string.
struct Entry {
    std::string name;
    bool hasName = false;
    int32_t value = 0;
};

Entry s_entries[kHighscoreEntries];
bool s_changed = false;
int32_t s_lastPlace = 0;

// The reference made here passes to the caller; the local value only serves to build the string.
RefString* NewText(const char* text) {
    RValue v{};
    v.kind = KIND_UNDEFINED;
    RValue_MakeString(&v, text);
    return v.pRefString;
}

void SetName(Entry& e, const char* name) {
    e.name = name != nullptr ? name : "";
    e.hasName = true;
}

// Copied bytewise, so p needs no alignment; the file's numbers use the byte order of the machine.
uint32_t LoadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + 4);
}

}  // namespace

void Highscore_InitTexts() {
    HighscoreTexts& t = g_HighscoreTexts;
    if (t.font == nullptr) t.font = NewText("Times New Roman");
    if (t.caption == nullptr) t.caption = NewText("Top Ten Players");
    if (t.nobody == nullptr) t.nobody = NewText("<nobody>");
    if (t.escape == nullptr) t.escape = NewText("press <Escape> to close");
}

void HighscoreReset() {
    const RefString* nobody = g_HighscoreTexts.nobody;
    for (Entry& e : s_entries) {
        SetName(e, nobody != nullptr && nobody->text != nullptr ? nobody->text : "");
        e.value = 0;
    }
}

void HighscoreClear() { HighscoreReset(); }

// Equal values rank below the ones already there: adding 40 to 50, 40, 40, 0 lands at index 3. On
// a freshly reset table a value of 0 finds no lower entry and is dropped.
void HighscoreAdd(const char* name, int32_t value) {
    int32_t k = 0;
    while (k < kHighscoreEntries && !(s_entries[k].value < value)) ++k;
    if (k == kHighscoreEntries) return;
    // Runs from the end so that no entry is overwritten before it has moved down; the tenth falls
    // out.
    for (int32_t i = kHighscoreEntries - 1; i > k; --i) s_entries[i] = s_entries[i - 1];
    SetName(s_entries[k], name);
    s_entries[k].value = value;
    s_lastPlace = k;
    s_changed = true;
}

int32_t HighscoreValue(int32_t place) {
    return place >= 1 && place <= kHighscoreEntries ? s_entries[place - 1].value : 0;
}

// The pointer leads into the table's own string, so it holds only until that entry changes.
const char* HighscoreName(int32_t place) {
    if (place < 1 || place > kHighscoreEntries) return nullptr;
    const Entry& e = s_entries[place - 1];
    return e.hasName ? e.name.c_str() : nullptr;
}

void HighscoreSet(int32_t place, const char* name, int32_t value) {
    if (place < 1 || place > kHighscoreEntries) return;
    SetName(s_entries[place - 1], name);
    s_entries[place - 1].value = value;
}

void HighscoreShow(int32_t) {}

bool HighscoreChanged() { return s_changed; }
int32_t HighscoreLastPlace() { return s_lastPlace; }

void HighscoreLoad() {
    s_changed = false;
    int32_t length = 0;
    uint8_t* data = FileExistsInSaveArea(kFileName) ? LoadFileFromSaveArea(kFileName, &length) : nullptr;
    if (data == nullptr) return;
    HighscoreLoadBytes(data, length);
    MM_FREE(data);
}

void HighscoreLoadBytes(const uint8_t* data, int64_t size) {
    s_changed = false;
    // The size test comes first, since the tag and the stored length take 8 bytes. Extra bytes
    // after the stored length are accepted.
    if (size < 8 || std::memcmp(data, "HISC", 4) != 0 || size < int64_t(LoadU32(data + 4))) return;
    // Every read stays inside the bytes the file really has.
    int64_t at = 8;
    for (Entry& e : s_entries) {
        if (at + 4 > size) break;
        const uint32_t l = LoadU32(data + at);
        if (l > uint32_t(kMaxNameLength)) break;
        // Rounds up to a multiple of 4: a name of 5 bytes takes 8, so its record is 4 + 8 + 4 = 16
        // bytes. A break in this loop leaves the remaining entries as they were.
        const int64_t padded = (int64_t(l) + 3) & ~int64_t(3);
        if (at + 4 + padded + 4 > size) break;
        if (l > 0) {
            e.name.assign(reinterpret_cast<const char*>(data + at + 4), l);
            e.hasName = true;
        } else {
            e.name.clear();
            e.hasName = false;
        }
        int32_t value;
        std::memcpy(&value, data + at + 4 + padded, 4);
        e.value = value;
        at += 4 + padded + 4;
    }
}

void HighscoreSave() {
    if (!s_changed) return;
    s_changed = false;
    std::vector<uint8_t> out = {'H', 'I', 'S', 'C'};
    // Placeholder for the total length, filled in once the records are written. Ten entries named
    // "<nobody>" give 8 + 10 * 16 = 168.
    PutU32(out, 0);
    for (const Entry& e : s_entries) {
        const uint32_t l = e.hasName ? static_cast<uint32_t>(e.name.size()) : 0;
        PutU32(out, l);
        out.insert(out.end(), e.name.begin(), e.name.begin() + l);
        while (out.size() % 4 != 0) out.push_back(kPadding);
        PutU32(out, static_cast<uint32_t>(e.value));
    }
    const uint32_t total = static_cast<uint32_t>(out.size());
    std::memcpy(out.data() + 4, &total, 4);

    // Replaced whole: a write cut short leaves the previous table.
    const bool ok = SaveFileToSaveArea(kFileName, out.data(), static_cast<int32_t>(out.size()));
    if (!ok) DebugConsole->Output("WARNING: The highscore table could not be written to %s\n", kFileName);
}

// The order matters: the reset copies the nobody text into the entries, and the file must come
// last to replace those defaults.
void Highscore_Startup() {
    Highscore_InitTexts();
    HighscoreReset();
    HighscoreLoad();
}
