#include "foundation/io/ini_file.h"

#include <cstdlib>
#include <cstring>

#include "foundation/io/file_io.h"
#include "foundation/memory_manager.h"

namespace {

char* CopyRange(const char* begin, size_t n)
{
    char* s = static_cast<char*>(MM_ALLOC(n + 1));
    if (!s) return nullptr;
    memcpy(s, begin, n);
    s[n] = 0;
    return s;
}

char* CopyText(const char* text) { return CopyRange(text ? text : "", text ? strlen(text) : 0); }

void FreeKeys(IniKey* key)
{
    while (key) {
        IniKey* next = key->next;
        MM_FREE(key->name);
        MM_FREE(key->value);
        MM_FREE(key);
        key = next;
    }
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

bool HasLineEnd(const char* text) { return strpbrk(text, "\r\n") != nullptr; }

// Whether the text Flush writes for the entry reads back as the same
// section, key and value, and as nothing else: a line end would start lines
// of its own (a value "x\n[admin]" a section), a "]" ends a section name,
// an "=" a key name, a key starting "[", ";" or "#" reads as a section or a
// comment, and a value holding both quote marks has none to be written in.
bool TextHolds(const char* section, const char* key, const char* value)
{
    if (HasLineEnd(section) || strchr(section, ']') != nullptr) return false;
    if (HasLineEnd(key) || strchr(key, '=') != nullptr || key[0] == '[' || key[0] == ';' || key[0] == '#') return false;
    if (value == nullptr) return true;
    return !HasLineEnd(value) && !(strchr(value, '"') != nullptr && strchr(value, '\'') != nullptr);
}

}  // namespace

IniFile::IniFile()
    : m_fileName(nullptr), m_length(0), m_sections(nullptr), m_cursor(0), m_text(nullptr), m_line(0), m_dirty(0)
{
}

IniFile::IniFile(const char* fileName, bool /*load*/) : IniFile()
{
    m_fileName = fileName ? CopyText(fileName) : nullptr;
    if (!fileName) return;
    int32_t len = 0;
    uint8_t* block = nullptr;
    if (FileExistsInSaveArea(fileName))
        block = LoadFileFromSaveArea(fileName, &len);
    else if (FileExistsInBundle(fileName))
        block = LoadFileFromBundle(fileName, &len);
    if (!block) return;
    m_text = CopyRange(reinterpret_cast<const char*>(block), static_cast<size_t>(len));
    MM_FREE(block);
    if (!m_text) return;
    m_length = len;
    Parse();
}

IniFile::~IniFile()
{
    // Changes are written rather than dropped when the owner forgets to flush.
    if (m_dirty && m_fileName) MM_FREE(Flush());
    IniSection* s = m_sections;
    while (s) {
        IniSection* next = s->next;
        FreeKeys(s->keys);
        MM_FREE(s->name);
        MM_FREE(s);
        s = next;
    }
    MM_FREE(m_fileName);
    MM_FREE(m_text);
}

void IniFile::ParseText(const char* text)
{
    if (!text) return;
    m_keyIndex.clear();  // (the parse adds keys to the sections there are)
    MM_FREE(m_text);
    m_text = CopyText(text);
    if (!m_text) return;
    m_length = static_cast<int32_t>(strlen(text));
    Parse();
}

// Passes blanks, line ends and comments. A comment runs to the end of its
// line and the line end is passed with it (carriage return + line feed as a
// pair), so the next line is read whole whatever the line ends are. The
// result tells whether a line end or a comment was passed.
bool IniFile::SkipBlanks()
{
    bool crossed = false;
    while (!AtEnd()) {
        const char c = m_text[m_cursor];
        if (c == '#' || c == ';') {
            while (!AtEnd() && !IsLineEnd(m_text[m_cursor])) ++m_cursor;
            ++m_line;
            if (!AtEnd()) {
                if (m_text[m_cursor] == '\r' && m_cursor + 1 < m_length && m_text[m_cursor + 1] == '\n') {
                    m_cursor += 2;
                    ++m_line;
                } else {
                    if (m_text[m_cursor] == '\n') ++m_line;
                    ++m_cursor;
                }
            }
            crossed = true;
        } else if (c == '\n') {
            ++m_line;
            ++m_cursor;
            crossed = true;
        } else if (c == '\r') {
            ++m_cursor;
            crossed = true;
        } else if (c == ' ' || c == '\t') {
            ++m_cursor;
        } else {
            break;
        }
    }
    return crossed;
}

IniSection* IniFile::ReadSectionHeader()
{
    SkipBlanks();
    while (!AtEnd() && m_text[m_cursor] != '[') ++m_cursor;
    if (AtEnd()) return nullptr;
    const int32_t start = ++m_cursor;
    while (!AtEnd() && m_text[m_cursor] != ']') ++m_cursor;
    if (AtEnd()) return nullptr;
    auto* section = static_cast<IniSection*>(MM_ALLOC_CLEAR(sizeof(IniSection)));
    if (!section) return nullptr;
    section->name = CopyRange(m_text + start, static_cast<size_t>(m_cursor - start));
    ++m_cursor;
    AddSection(section);
    return section;
}

bool IniFile::ReadKey(IniSection* section)
{
    SkipBlanks();
    if (AtEnd() || m_text[m_cursor] == '[') return false;

    // The name ends at "=" on the same line; a line without "=" is not a key
    // and is passed over, so it cannot join the next line's name.
    const int32_t start = m_cursor;
    while (!AtEnd() && m_text[m_cursor] != '=' && !IsLineEnd(m_text[m_cursor])) ++m_cursor;
    if (AtEnd() || m_text[m_cursor] != '=') return false;
    int32_t nameEnd = m_cursor;
    while (nameEnd > start) {
        const char c = m_text[nameEnd - 1];
        if (c != '\t' && c != '\n' && c != '\r' && c != ' ' && c != '#' && c != ';') break;
        --nameEnd;
    }
    ++m_cursor;  // past "="

    // A value never starts on a later line: "key=" followed by a line end
    // (or only a comment) stores nothing.
    if (SkipBlanks()) return false;

    int32_t valueStart = m_cursor;
    int32_t valueEnd = m_cursor;
    if (!AtEnd() && (m_text[m_cursor] == '"' || m_text[m_cursor] == '\'')) {
        const char quote = m_text[m_cursor++];
        valueStart = m_cursor;
        while (!AtEnd() && m_text[m_cursor] != quote && !IsLineEnd(m_text[m_cursor])) ++m_cursor;
        valueEnd = m_cursor;
        if (!AtEnd() && m_text[m_cursor] == quote)
            while (!AtEnd() && !IsLineEnd(m_text[m_cursor])) ++m_cursor;
    } else {
        while (!AtEnd()) {
            const char c = m_text[m_cursor];
            if (IsLineEnd(c) || c == '#' || c == ';') break;
            ++m_cursor;
        }
        valueEnd = m_cursor;
        while (valueEnd > valueStart && (m_text[valueEnd - 1] == ' ' || m_text[valueEnd - 1] == '\t')) --valueEnd;
    }

    auto* key = static_cast<IniKey*>(MM_ALLOC_CLEAR(sizeof(IniKey)));
    if (!key) return false;
    key->name = CopyRange(m_text + start, static_cast<size_t>(nameEnd - start));
    key->value = CopyRange(m_text + valueStart, static_cast<size_t>(valueEnd - valueStart));
    key->next = section->keys;
    section->keys = key;
    return true;
}

void IniFile::Parse()
{
    m_cursor = 0;
    m_line = 0;
    if (m_length > 2 && static_cast<uint8_t>(m_text[0]) == 0xEF && static_cast<uint8_t>(m_text[1]) == 0xBB &&
        static_cast<uint8_t>(m_text[2]) == 0xBF)
        m_cursor = 3;

    IniSection* current = ReadSectionHeader();
    while (current && !AtEnd()) {
        const int32_t before = m_cursor;
        if (ReadKey(current)) continue;
        if (!AtEnd() && m_text[m_cursor] == '[') {
            current = ReadSectionHeader();
            continue;
        }
        if (m_cursor == before) ++m_cursor;
    }
    MM_FREE(m_text);
    m_text = nullptr;
}

void IniFile::AddSection(IniSection* section)
{
    section->next = m_sections;
    m_sections = section;
    // The newest of a name is the one found.
    if (m_sectionIndex && section->name) (*m_sectionIndex)[section->name] = section;
}

IniSection* IniFile::FindSection(const char* section)
{
    if (!section) return nullptr;
    const auto lookUp = [this, section]() -> IniSection* {
        const auto it = m_sectionIndex->find(section);
        return it != m_sectionIndex->end() ? it->second : nullptr;
    };
    if (m_sectionIndex) return lookUp();
    // A few sections are looked through; past that they are indexed, so a
    // save of one section per level or item is not walked on every read.
    constexpr int kIndexedSections = 16;
    int walked = 0;
    for (IniSection* s = m_sections; s; s = s->next) {
        if (strcmp(s->name, section) == 0) return s;
        if (++walked == kIndexedSections) {
            m_sectionIndex = std::make_unique<SectionIndex>();
            for (IniSection* t = m_sections; t; t = t->next)
                if (t->name) m_sectionIndex->emplace(t->name, t);  // (the first of a name stays)
            return lookUp();
        }
    }
    return nullptr;
}

IniFile::KeyIndex* IniFile::MakeIndex(IniSection* section)
{
    auto index = std::make_unique<KeyIndex>();
    for (IniKey* k = section->keys; k; k = k->next) index->emplace(k->name, k);  // (the first of a name stays)
    return m_keyIndex.emplace(section, std::move(index)).first->second.get();
}

IniKey* IniFile::GetKey(const char* section, const char* key)
{
    IniSection* s = FindSection(section);
    if (!s || !key) return nullptr;
    const auto lookUp = [key](const KeyIndex* index) {
        const auto it = index->find(key);
        return it != index->end() ? it->second : nullptr;
    };
    if (const auto it = m_keyIndex.find(s); it != m_keyIndex.end()) return lookUp(it->second.get());
    // Sections of a few keys are looked through; a longer one is indexed.
    constexpr int kIndexedKeys = 16;
    int walked = 0;
    for (IniKey* k = s->keys; k; k = k->next) {
        if (strcmp(k->name, key) == 0) return k;
        if (++walked == kIndexedKeys) return lookUp(MakeIndex(s));
    }
    return nullptr;
}

const char* IniFile::ReadString(const char* section, const char* key, const char* def)
{
    IniKey* k = GetKey(section, key);
    return k ? k->value : def;
}

int IniFile::ReadInt(const char* section, const char* key, int def)
{
    IniKey* k = GetKey(section, key);
    return k ? atoi(k->value) : def;
}

bool IniFile::WriteString(const char* section, const char* key, const char* value)
{
    m_dirty = 1;
    if (section && strcmp(section, "SYSTEM_COMMAND") == 0) {
        if (key && value && strcmp(key, "INI_FILE_FLUSH") == 0 && strcmp(value, "NOW") == 0) MM_FREE(Flush());
        return true;
    }
    if (!section || !key || !TextHolds(section, key, value)) return false;

    char* copy = CopyText(value);
    if (!copy) return false;
    if (IniKey* k = GetKey(section, key)) {
        MM_FREE(k->value);
        k->value = copy;
        return true;
    }
    IniSection* s = FindSection(section);
    if (!s) {
        s = static_cast<IniSection*>(MM_ALLOC_CLEAR(sizeof(IniSection)));
        if (!s) {
            MM_FREE(copy);
            return false;
        }
        s->name = CopyText(section);
        AddSection(s);
    }
    auto* k = static_cast<IniKey*>(MM_ALLOC_CLEAR(sizeof(IniKey)));
    if (!k) {
        MM_FREE(copy);
        return false;
    }
    k->name = CopyText(key);
    k->value = copy;
    k->next = s->keys;
    s->keys = k;
    if (const auto it = m_keyIndex.find(s); it != m_keyIndex.end()) (*it->second)[k->name] = k;
    return true;
}

bool IniFile::DeleteKey(const char* section, const char* key)
{
    IniSection* s = FindSection(section);
    if (!s || !key) return false;
    for (IniKey** link = &s->keys; *link; link = &(*link)->next) {
        IniKey* k = *link;
        if (strcmp(k->name, key) == 0) {
            m_keyIndex.erase(s);
            *link = k->next;
            k->next = nullptr;
            FreeKeys(k);
            m_dirty = 1;
            return true;
        }
    }
    return false;
}

bool IniFile::DeleteSection(const char* section)
{
    if (!section) return false;
    for (IniSection** link = &m_sections; *link; link = &(*link)->next) {
        IniSection* s = *link;
        if (strcmp(s->name, section) == 0) {
            m_keyIndex.erase(s);
            m_sectionIndex.reset();
            *link = s->next;
            FreeKeys(s->keys);
            MM_FREE(s->name);
            MM_FREE(s);
            m_dirty = 1;
            return true;
        }
    }
    return false;
}

char* IniFile::Flush()
{
    size_t length = 0;
    for (IniSection* s = m_sections; s; s = s->next) {
        length += strlen(s->name) + 4;
        for (IniKey* k = s->keys; k; k = k->next) length += strlen(k->name) + strlen(k->value) + 5;
    }
    char* text = static_cast<char*>(MM_ALLOC(length + 1));
    if (!text) return nullptr;
    char* p = text;
    auto put = [&p](const char* s) {
        const size_t n = strlen(s);
        memcpy(p, s, n);
        p += n;
    };
    for (IniSection* s = m_sections; s; s = s->next) {
        *p++ = '[';
        put(s->name);
        put("]\r\n");
        for (IniKey* k = s->keys; k; k = k->next) {
            // A value holding a double quote is written in single quotes (the
            // reader takes either), so it comes back whole.
            const char quote = (strchr(k->value, '"') && !strchr(k->value, '\'')) ? '\'' : '"';
            put(k->name);
            *p++ = '=';
            *p++ = quote;
            put(k->value);
            *p++ = quote;
            put("\r\n");
        }
    }
    *p = 0;

    if (m_dirty && m_fileName) {
        // Stays dirty when the file could not be written, so a later flush
        // (or the destructor) tries again.
        if (SaveFileToSaveArea(m_fileName, text, static_cast<int32_t>(length))) m_dirty = 0;
    } else {
        m_dirty = 0;
    }
    return text;
}
