// Ini text: "[section]" lines and key="value" lines. Read from a file (save
// area first, then the bundle) or from a string, looked up, changed and
// written back to the save area as text with carriage return + line feed line
// ends. Names and values compare exactly, byte by byte; lists are newest
// first, so the last occurrence of a duplicated section or key in a text is
// the one found.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>

struct IniKey {
    IniKey* next;
    char* name;
    char* value;
};

struct IniSection {
    IniSection* next;
    IniKey* keys;
    char* name;
};

class IniFile {
public:
    IniFile();
    // Keeps a copy of the name and parses the file's text; a missing file
    // gives an empty ini. The load flag makes no difference.
    IniFile(const char* fileName, bool load);
    // Writes the file first when there are unsaved changes.
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    void ParseText(const char* text);

    IniSection* FindSection(const char* section);
    IniKey* GetKey(const char* section, const char* key);
    // The stored value itself (not a copy), or the default.
    const char* ReadString(const char* section, const char* key, const char* def);
    int ReadInt(const char* section, const char* key, int def);
    // False, storing nothing, for names or a value the written text could
    // not hold as they are (line ends, "]" in a section, "=" in a key...).
    bool WriteString(const char* section, const char* key, const char* value);
    bool DeleteKey(const char* section, const char* key);
    bool DeleteSection(const char* section);
    // The ini as text, a new block (memory manager) that the caller frees;
    // writes the file first when it has a name and unsaved changes.
    char* Flush();

    char* m_fileName;
    int32_t m_length;
    IniSection* m_sections;
    int32_t m_cursor;
    char* m_text;
    int32_t m_line;
    uint8_t m_dirty;

private:
    // A section's keys by name, each name's first key in list order (the
    // one a look-up finds), made when a section of many keys is looked in
    // and kept up to date by the writes; a deletion drops it.
    using KeyIndex = std::unordered_map<std::string_view, IniKey*>;
    std::unordered_map<const IniSection*, std::unique_ptr<KeyIndex>> m_keyIndex;
    KeyIndex* MakeIndex(IniSection* section);
    // The sections by name in the same way (each name's first section in
    // list order), made when a look-up walks past many sections, kept up to
    // date as sections are added; a section deletion drops it.
    using SectionIndex = std::unordered_map<std::string_view, IniSection*>;
    std::unique_ptr<SectionIndex> m_sectionIndex;
    // Puts a new section at the head of the list (where look-ups find it first).
    void AddSection(IniSection* section);

    void Parse();
    bool SkipBlanks();
    bool AtEnd() const { return m_cursor >= m_length; }
    IniSection* ReadSectionHeader();
    bool ReadKey(IniSection* section);
};
