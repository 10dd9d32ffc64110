/*
 * Turns a binary language chunk into pointer tables and answers index lookups from them.
 * Language_Load drops the previous table, checks the counts and string offsets, and only then
 * allocates the arrays that the getters reach through the shared globals. The strings are pointers
 * into the game data image, so that image has to outlive the table. Nothing here locks, so a load
 * must not overlap with lookups.
 */
#include "foundation/language.h"

#include "foundation/memory_manager.h"

namespace {

int32_t g_languageCount = 0;
int32_t g_entryCount = 0;
const char** g_entryNames = nullptr;
LanguageRecord* g_languages = nullptr;
int32_t g_currentLanguage = -1;

// Also cleans up a load that stopped halfway: the record array is allocated cleared, so languages
// not reached yet have null texts and are skipped.
void FreeTable()
{
    if (g_languages != nullptr) {
        for (int32_t l = 0; l < g_languageCount; ++l)
            if (g_languages[l].texts != nullptr) MM_FREE(g_languages[l].texts);
        MM_FREE(g_languages);
    }
    if (g_entryNames != nullptr) MM_FREE(g_entryNames);
    g_languages = nullptr;
    g_entryNames = nullptr;
    g_languageCount = 0;
    g_entryCount = 0;
    g_currentLanguage = -1;
}

uint32_t ReadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// One past the last zero byte of the file: every offset below it has a
// terminator inside the file. Found once, so checking many offsets stays linear.
size_t TerminatedLimit(const uint8_t* file, size_t fileSize)
{
    // Without an image the limit is 0, which makes any non-zero offset fail. For the five bytes
    // 'a', 'b', 0, 'c', 'd' the limit is 3, so offsets 3 and 4 are refused.
    if (file == nullptr) return 0;
    size_t end = fileSize;
    while (end > 0 && file[end - 1] != 0) --end;
    return end;
}

const char* StringAt(uint32_t offset, const uint8_t* file)
{
    return offset == 0 ? nullptr : reinterpret_cast<const char*>(file + offset);
}

}  // namespace

bool Language_Load(const uint8_t* payload, uint32_t size, const uint8_t* file, size_t fileSize)
{
    FreeTable();
    if (payload == nullptr || size < 12) return false;

    // The first four payload bytes are not read. A count above INT32_MAX turns negative here and
    // is treated as an empty table.
    int32_t languageCount = static_cast<int32_t>(ReadU32(payload + 4));
    int32_t entryCount = static_cast<int32_t>(ReadU32(payload + 8));
    if (languageCount <= 0 || entryCount <= 0) return true;

    const uint64_t entries = static_cast<uint64_t>(entryCount);
    const uint64_t namesEnd = 12 + 4 * entries;
    const uint64_t recordSize = 8 + 4 * entries;
    if (namesEnd > size) return false;
    // Dividing avoids a product that could overflow, and the check above keeps the subtraction
    // from wrapping. With 2 languages and 3 entries, namesEnd is 24 and recordSize 20, so at least
    // 64 bytes are needed.
    if (static_cast<uint64_t>(languageCount) > (size - namesEnd) / recordSize) return false;

    // Every offset is checked before anything is kept, so a bad chunk leaves
    // no half-built table behind.
    const uint64_t wordsTotal = entries + static_cast<uint64_t>(languageCount) * (2 + entries);
    const size_t limit = TerminatedLimit(file, fileSize);
    for (uint64_t i = 0; i < wordsTotal; ++i) {
        uint32_t offset = ReadU32(payload + 12 + 4 * i);
        if (offset != 0 && offset >= limit) return false;
    }

    g_entryNames = static_cast<const char**>(MM_ALLOC_CLEAR(entries * sizeof(const char*)));
    g_languages = static_cast<LanguageRecord*>(
        MM_ALLOC_CLEAR(static_cast<uint64_t>(languageCount) * sizeof(LanguageRecord)));
    if (g_entryNames == nullptr || g_languages == nullptr) {
        FreeTable();
        return false;
    }
    // Set before the texts are allocated, because FreeTable uses the count to find the arrays to
    // release when a later allocation fails.
    g_languageCount = languageCount;
    g_entryCount = entryCount;

    for (int32_t e = 0; e < entryCount; ++e)
        g_entryNames[e] = StringAt(ReadU32(payload + 12 + 4 * static_cast<uint64_t>(e)), file);

    for (int32_t l = 0; l < languageCount; ++l) {
        const uint8_t* record = payload + namesEnd + static_cast<uint64_t>(l) * recordSize;
        LanguageRecord& lang = g_languages[l];
        lang.name = StringAt(ReadU32(record), file);
        lang.region = StringAt(ReadU32(record + 4), file);
        lang.texts = static_cast<const char**>(MM_ALLOC_CLEAR(entries * sizeof(const char*)));
        if (lang.texts == nullptr) {
            FreeTable();
            return false;
        }
        for (int32_t e = 0; e < entryCount; ++e)
            lang.texts[e] = StringAt(ReadU32(record + 8 + 4 * static_cast<uint64_t>(e)), file);
    }
    g_currentLanguage = 0;
    return true;
}

int32_t Language_GetLanguageCount()
{
    return g_languageCount;
}

int32_t Language_GetEntryCount()
{
    return g_entryCount;
}

int32_t Language_GetCurrent()
{
    return g_currentLanguage;
}

const char* Language_GetEntryName(int32_t entry)
{
    if (entry < 0 || entry >= g_entryCount) return nullptr;
    return g_entryNames[entry];
}

const LanguageRecord* Language_Get(int32_t language)
{
    if (language < 0 || language >= g_languageCount) return nullptr;
    // The pointer goes stale at the next Language_Load, which frees the records.
    return &g_languages[language];
}
