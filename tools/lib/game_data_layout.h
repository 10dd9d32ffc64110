// What the game data writer holds and how build() lays it out: the writer's
// state (everything added so far), the file buffer with the fixups that wait
// for later chunks, and one writer function per chunk. Private to tools/lib;
// a new chunk is a function here, its body in the file of its family, and a
// row in build()'s chunk table.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "datafile/game_data_writer.h"

namespace datafile {

// VARI kinds of a variable reference.
constexpr int kKindInstance = -1;
constexpr int kKindGlobal = -5;
constexpr int kKindLookup = -6;
constexpr int kKindLocal = -7;

// Throws std::runtime_error with the writer's prefix.
[[noreturn]] void fail(const std::string& message);

// The texts of STRG; equal texts share one entry.
struct StringPool {
    std::vector<std::string> texts;
    std::map<std::string, int, std::less<>> index;

    int add(std::string_view text) {
        auto it = index.find(text);
        if (it != index.end()) return it->second;
        int at = static_cast<int>(texts.size());
        texts.emplace_back(text);
        index.emplace(std::string(text), at);
        return at;
    }
};

struct WriterState {
    struct Code {
        std::string name;
        int parent = -1;  // shares the bytecode of this code when >= 0
        uint32_t entryOffset = 0;
        std::vector<uint32_t> words;
        std::vector<size_t> instructions;
        std::vector<std::string> locals;
        std::map<std::string, uint32_t, std::less<>> labels;
        std::vector<std::pair<uint32_t, uint32_t>> lines;
        std::string source;
        int argumentCount = 0, flags = 0;
    };
    struct Ref {
        int code;
        size_t word;
    };
    struct Variable {
        std::string name;
        int kind, slot;
        std::vector<Ref> refs;
    };
    struct Function {
        std::string name;
        std::vector<Ref> refs;
    };
    struct Script {
        std::string name;
        int code;
        bool present;
    };
    struct RawChunk {
        std::string id;
        std::vector<uint8_t> payload;
        std::string before;
    };

    GameHeader header;
    std::optional<GameOptions> options;
    StringPool strings;
    std::vector<std::string> builtins;
    std::map<std::string, int, std::less<>> instanceSlots, globalSlots;
    std::vector<Variable> variables;
    std::map<std::tuple<std::string, int, int>, int> variableIndex;
    std::vector<Function> functions;
    std::map<std::string, int, std::less<>> functionIndex;
    std::vector<Code> codes;
    std::vector<Script> scripts;
    std::vector<int> globalInit;
    std::vector<std::optional<GameObject>> objects;
    std::vector<std::optional<GameRoom>> rooms;
    std::vector<GameTimeline> timelines;
    std::vector<GamePath> paths;
    std::vector<std::optional<GameExtension>> extensions;
    struct Texture {
        std::vector<uint8_t> data;
        uint32_t flags, mipLevels;
    };
    std::vector<Texture> textures;
    std::vector<GamePageEntry> pageEntries;
    std::vector<std::optional<GameSprite>> sprites;
    std::vector<std::optional<GameBackground>> backgrounds;
    std::vector<std::optional<GameFont>> fonts;
    std::vector<uint16_t> fontCodes;
    std::vector<std::optional<GameShader>> shaders;
    std::vector<std::pair<std::string, int>> embeddedImages;  // {name, TPAG index}
    std::vector<std::optional<GameSound>> sounds;
    std::vector<std::string> audioGroups;
    // AUDO entries by group: group 0 in the game file, others in their files.
    std::map<int, std::vector<std::vector<uint8_t>>> audio;
    std::vector<RawChunk> raw;

    int variable(const std::string& name, int kind, int slot) {
        auto key = std::make_tuple(name, kind, slot);
        auto it = variableIndex.find(key);
        if (it != variableIndex.end()) return it->second;
        int index = static_cast<int>(variables.size());
        variables.push_back({name, kind, slot, {}});
        variableIndex.emplace(key, index);
        return index;
    }

    static int slotOf(std::map<std::string, int, std::less<>>& slots, std::string_view name) {
        auto it = slots.find(name);
        if (it != slots.end()) return it->second;
        int slot = static_cast<int>(slots.size());
        slots.emplace(std::string(name), slot);
        return slot;
    }

    bool isBuiltin(const std::string& name) const {
        return std::find(builtins.begin(), builtins.end(), name) != builtins.end();
    }
};

// The file being laid out, with the name fixups that wait for the string pool.
class FileBuffer {
public:
    std::vector<uint8_t> bytes;

    uint32_t pos() const {
        if (bytes.size() > UINT32_MAX) fail("file larger than 4 GB");
        return static_cast<uint32_t>(bytes.size());
    }
    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void boolean(bool v) { u32(v ? 1 : 0); }
    void set32(uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    uint32_t get32(uint32_t at) const {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
        return v;
    }
    uint32_t placeholder() {
        uint32_t at = pos();
        u32(0);
        return at;
    }
    void patchHere(uint32_t at) { set32(at, pos()); }
    // The file offset of a pooled text, known once STRG is written.
    void name(int stringIndex) { nameFixups.push_back({placeholder(), stringIndex}); }
    // The file offset of a TPAG record, known once TPAG is written; -1 writes 0.
    void pageRef(int entry) {
        if (entry < 0) u32(0);
        else pageFixups.push_back({placeholder(), entry});
    }
    void align4() {
        while (pos() % 4) u8(0);
    }
    std::vector<std::pair<uint32_t, int>> pageFixups;

    struct NameFixup {
        uint32_t at;
        int string;
    };
    std::vector<NameFixup> nameFixups;
};

// One file being laid out by build(): the bytes, the string pool (the
// writer's texts and the names first met while writing), the code words as
// they go into the file, and the offsets that later chunks patch in.
struct Layout {
    explicit Layout(const WriterState& state)
        : s(state),
          version(state.header.version),
          newCode(state.header.version > 14),
          newer(state.header.runtimeMajor > 1),
          strings(state.strings),
          code(state.codes.size()),
          codeStart(state.codes.size(), 0) {}

    const WriterState& s;
    const int version;
    const bool newCode;  // bytecode of version 15 and above
    const bool newer;    // a runtime of major version 2 and above
    FileBuffer f;
    StringPool strings;  // the writer's texts, then names first met while writing
    std::vector<std::vector<uint32_t>> code;  // code words as they go into the file
    std::vector<uint32_t> codeStart;          // file offset of each code's bytecode
    std::vector<uint32_t> textOffset;         // file offset of each pooled text (STRG)
    std::vector<uint32_t> pageOffset;         // file offset of each page entry (TPAG)

    void name(std::string_view text) { f.name(strings.add(text)); }
    void optionalName(const std::string& text) {
        if (text.empty()) f.u32(0);
        else name(text);
    }
    // A pointer list: count, offsets, then each entry written by `entry` (absent ones as 0).
    template <class Present, class Entry>
    void pointerList(size_t count, Present present, Entry entry) {
        f.u32(static_cast<uint32_t>(count));
        uint32_t table = f.pos();
        for (size_t i = 0; i < count; ++i) f.u32(0);
        for (size_t i = 0; i < count; ++i) {
            if (!present(i)) continue;
            f.set32(table + static_cast<uint32_t>(i) * 4, f.pos());
            entry(i);
        }
    }
};

// Header and strings (header_chunks.cpp).
void writeHeader(Layout& out);   // GEN8
void writeOptions(Layout& out);  // OPTN
void writeStrings(Layout& out);  // STRG

// Code and its bindings (code_chunks.cpp).
// Fills out.code with the words for the file's bytecode version; throws when
// a code cannot be expressed in it.
void prepareCode(Layout& out);
void writeScripts(Layout& out);     // SCPT
void writeGlobalInit(Layout& out);  // GLOB
void writeCode(Layout& out);        // CODE
void writeVariables(Layout& out);   // VARI, after CODE
void writeFunctions(Layout& out);   // FUNC, after CODE

// Objects, rooms, paths and timelines (world_chunks.cpp).
void writeObjects(Layout& out);    // OBJT
void writeRooms(Layout& out);      // ROOM
void writePaths(Layout& out);      // PATH
void writeTimelines(Layout& out);  // TMLN
void writeExtensions(Layout& out);  // EXTN

// Images (image_chunks.cpp).
void checkSpriteFrames(const WriterState& s);  // every frame names a page entry
void writeSprites(Layout& out);      // SPRT
void writeBackgrounds(Layout& out);  // BGND
void writeFonts(Layout& out);        // FONT
void writeShaders(Layout& out);      // SHDR
void writePages(Layout& out);        // TPAG
void writeTextures(Layout& out);     // TXTR
void writeEmbeddedImages(Layout& out);  // EMBI

// Sounds (audio_chunks.cpp).
void writeSounds(Layout& out);       // SOND
void writeAudioGroups(Layout& out);  // AGRP
void writeAudio(Layout& out);        // AUDO of group 0
// An AUDO payload: entry count, entry offsets (positions in `f`, which
// holds the whole file), then each entry as its byte length and bytes.
void writeAudioEntries(FileBuffer& f, const std::vector<std::vector<uint8_t>>& entries);

}  // namespace datafile
