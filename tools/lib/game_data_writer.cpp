// The game data writer. Everything is laid out in one pass, chunk by chunk;
// names are file offsets into STRG, which is written late, so they are patched
// once the pool's position is known. The reference chains of VARI and FUNC are
// threaded through the bytecode after CODE is placed.
#include "datafile/game_data_writer.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <tuple>

#include <png.h>

namespace datafile {

namespace {

constexpr int kKindInstance = -1;
constexpr int kKindGlobal = -5;
constexpr int kKindLookup = -6;
constexpr int kKindLocal = -7;

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error("game data writer: " + message); }

}  // namespace

struct GameDataWriter::State {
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
    std::vector<std::string> strings;
    std::map<std::string, int, std::less<>> stringIndex;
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
    std::vector<RawChunk> raw;

    int string(std::string_view text) {
        auto it = stringIndex.find(text);
        if (it != stringIndex.end()) return it->second;
        int index = static_cast<int>(strings.size());
        strings.emplace_back(text);
        stringIndex.emplace(std::string(text), index);
        return index;
    }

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

GameDataWriter::GameDataWriter() : s_(std::make_unique<State>()) {}
GameDataWriter::~GameDataWriter() = default;

GameHeader& GameDataWriter::header() { return s_->header; }
void GameDataWriter::setOptions(const GameOptions& options) { s_->options = options; }
int GameDataWriter::addString(std::string_view text) { return s_->string(text); }

void GameDataWriter::declareBuiltinVariable(std::string_view name) {
    if (!s_->isBuiltin(std::string(name))) s_->builtins.emplace_back(name);
}

int GameDataWriter::instanceVariable(std::string_view name) {
    int slot = State::slotOf(s_->instanceSlots, name);
    s_->variable(std::string(name), kKindInstance, slot);
    return slot;
}

int GameDataWriter::globalVariable(std::string_view name) {
    int slot = State::slotOf(s_->globalSlots, name);
    s_->variable(std::string(name), kKindGlobal, slot);
    return slot;
}

int GameDataWriter::addCode(std::string_view name, std::string_view assembly) {
    return addCode(name, Assemble(assembly));
}

int GameDataWriter::addCode(std::string_view name, const AssembledCode& code) {
    State& s = *s_;
    int index = static_cast<int>(s.codes.size());
    State::Code c;
    c.name = std::string(name);
    c.words = code.words;
    c.instructions = code.instructions;
    c.locals = code.locals;
    c.lines = code.lines;
    c.labels = std::map<std::string, uint32_t, std::less<>>(code.labels.begin(), code.labels.end());
    c.argumentCount = code.argumentCount;
    c.flags = code.flags;
    for (const StringUse& use : code.strings) c.words.at(use.word + 1) = static_cast<uint32_t>(s.string(use.text));
    for (const VariableUse& use : code.variables) {
        int v = -1;
        switch (use.kind) {
            case VariableKind::Auto:
                if (s.isBuiltin(use.name)) v = s.variable(use.name, kKindLookup, kKindLookup);
                else v = s.variable(use.name, kKindInstance, State::slotOf(s.instanceSlots, use.name));
                break;
            case VariableKind::Instance:
                v = s.variable(use.name, kKindInstance, State::slotOf(s.instanceSlots, use.name));
                break;
            case VariableKind::Global:
                v = s.variable(use.name, kKindGlobal, State::slotOf(s.globalSlots, use.name));
                break;
            case VariableKind::Local:
                v = s.variable(use.name, kKindLocal, use.localSlot);
                break;
            case VariableKind::Lookup:
                v = s.variable(use.name, kKindLookup, kKindLookup);
                break;
        }
        s.variables[v].refs.push_back({index, use.word});
    }
    for (const FunctionUse& use : code.functions) {
        auto it = s.functionIndex.find(use.name);
        int f;
        if (it == s.functionIndex.end()) {
            f = static_cast<int>(s.functions.size());
            s.functions.push_back({use.name, {}});
            s.functionIndex.emplace(use.name, f);
        } else {
            f = it->second;
        }
        s.functions[f].refs.push_back({index, use.word});
    }
    s.codes.push_back(std::move(c));
    return index;
}

int GameDataWriter::addCodeAt(std::string_view name, int parent, std::string_view label, int argumentCount,
                              int flags) {
    State& s = *s_;
    if (parent < 0 || parent >= static_cast<int>(s.codes.size()) || s.codes[parent].parent >= 0)
        fail("code entry '" + std::string(name) + "' needs a code that owns its bytecode as parent");
    if (argumentCount < 0 || argumentCount > 0x1FFF || flags < 0 || flags > 7)
        fail("argument count or flags out of range for '" + std::string(name) + "'");
    auto it = s.codes[parent].labels.find(label);
    if (it == s.codes[parent].labels.end())
        fail("no label '" + std::string(label) + "' in code '" + s.codes[parent].name + "'");
    State::Code c;
    c.name = std::string(name);
    c.parent = parent;
    c.entryOffset = it->second;
    c.argumentCount = argumentCount;
    c.flags = flags;
    s.codes.push_back(std::move(c));
    return static_cast<int>(s.codes.size() - 1);
}

int GameDataWriter::addScript(std::string_view name, int code) {
    s_->scripts.push_back({std::string(name), code, true});
    return static_cast<int>(s_->scripts.size() - 1);
}

void GameDataWriter::addGlobalInit(int code) { s_->globalInit.push_back(code); }

int GameDataWriter::addObject(const GameObject& object) {
    s_->objects.emplace_back(object);
    return static_cast<int>(s_->objects.size() - 1);
}

int GameDataWriter::addTimeline(const GameTimeline& timeline) {
    s_->timelines.push_back(timeline);
    return static_cast<int>(s_->timelines.size() - 1);
}

int GameDataWriter::addPath(const GamePath& path) {
    s_->paths.push_back(path);
    return static_cast<int>(s_->paths.size() - 1);
}

int GameDataWriter::addRoom(const GameRoom& room) {
    if (room.backgrounds.size() > 8 || room.views.size() > 8) fail("a room holds at most eight backgrounds and views");
    s_->rooms.emplace_back(room);
    return static_cast<int>(s_->rooms.size() - 1);
}

int GameDataWriter::addEmptySlot(Table table) {
    switch (table) {
        case Table::Script:
            s_->scripts.push_back({"", -1, false});
            return static_cast<int>(s_->scripts.size() - 1);
        case Table::Object:
            s_->objects.emplace_back(std::nullopt);
            return static_cast<int>(s_->objects.size() - 1);
        case Table::Room:
            s_->rooms.emplace_back(std::nullopt);
            return static_cast<int>(s_->rooms.size() - 1);
        case Table::Sprite:
            s_->sprites.emplace_back(std::nullopt);
            return static_cast<int>(s_->sprites.size() - 1);
        case Table::Background:
            s_->backgrounds.emplace_back(std::nullopt);
            return static_cast<int>(s_->backgrounds.size() - 1);
        case Table::Font:
            s_->fonts.emplace_back(std::nullopt);
            return static_cast<int>(s_->fonts.size() - 1);
    }
    return -1;
}

namespace {

std::vector<uint8_t> encodePng(int width, int height, const std::vector<uint32_t>& pixels) {
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        fail("a texture needs width x height pixels");
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> rows(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        for (int b = 0; b < 4; ++b) rows[i * 4 + b] = static_cast<uint8_t>(pixels[i] >> (8 * b));
    std::vector<png_bytep> rowPointers(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) rowPointers[y] = rows.data() + static_cast<size_t>(y) * width * 4;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fail("PNG encoding failed");
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rowPointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

int GameDataWriter::addTexture(int width, int height, const std::vector<uint32_t>& pixels, uint32_t flags,
                               uint32_t mipLevels) {
    return addTextureData(encodePng(width, height, pixels), flags, mipLevels);
}

int GameDataWriter::addTextureData(std::vector<uint8_t> data, uint32_t flags, uint32_t mipLevels) {
    s_->textures.push_back({std::move(data), flags, mipLevels});
    return static_cast<int>(s_->textures.size() - 1);
}

int GameDataWriter::addPageEntry(const GamePageEntry& entry) {
    s_->pageEntries.push_back(entry);
    return static_cast<int>(s_->pageEntries.size() - 1);
}

int GameDataWriter::addImage(int width, int height, const std::vector<uint32_t>& pixels) {
    if (width > 32767 || height > 32767) fail("an image side is at most 32767 pixels");
    int texture = addTexture(width, height, pixels);
    GamePageEntry e;
    e.width = e.cropWidth = e.originalWidth = static_cast<int16_t>(width);
    e.height = e.cropHeight = e.originalHeight = static_cast<int16_t>(height);
    e.texture = static_cast<int16_t>(texture);
    return addPageEntry(e);
}

int GameDataWriter::addSprite(const GameSprite& sprite) {
    for (const auto& m : sprite.masks)
        if (m.size() != static_cast<size_t>(sprite.width) * static_cast<size_t>(sprite.height))
            fail("sprite '" + sprite.name + "': a mask has width x height bytes");
    s_->sprites.emplace_back(sprite);
    return static_cast<int>(s_->sprites.size() - 1);
}

int GameDataWriter::addBackground(const GameBackground& background) {
    if (background.tileIds.size() !=
        static_cast<size_t>(std::max(0, background.tileCount)) * static_cast<size_t>(std::max(0, background.framesPerTile)))
        fail("background '" + background.name + "': tile ids are tile count x frames per tile");
    s_->backgrounds.emplace_back(background);
    return static_cast<int>(s_->backgrounds.size() - 1);
}

int GameDataWriter::addFont(const GameFont& font) {
    s_->fonts.emplace_back(font);
    return static_cast<int>(s_->fonts.size() - 1);
}

void GameDataWriter::setFontCodeTable(const std::vector<uint16_t>& codes) {
    if (codes.size() > 256) fail("the font code table holds 256 codes");
    s_->fontCodes = codes;
}

void GameDataWriter::addRawChunk(std::string_view id, std::vector<uint8_t> payload, std::string_view before) {
    if (id.size() != 4) fail("a chunk id has four characters");
    if (!before.empty() && before.size() != 4) fail("a chunk id has four characters");
    s_->raw.push_back({std::string(id), std::move(payload), std::string(before)});
}

namespace {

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

int oldOpcode(uint32_t word, const std::string& codeName) {
    uint32_t op = (word >> 24) & 31;
    switch (op) {
        case 0: return 0;
        case 5: return 1;
        case 6: return 2;
        case 7: return 3;
        case 21: {
            uint32_t kind = (word >> 8) & 0xF;
            if (kind < 1 || kind > 6) break;
            return static_cast<int>(16 + kind);
        }
        case 30:
        case 31: return 31;
        default:
            if (op >= 8 && op <= 20) return static_cast<int>(op - 4);
            if (op >= 22 && op <= 29) return static_cast<int>(op + 1);
            break;
    }
    fail("code '" + codeName + "': instruction word 0x" + [&] {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%08X", word);
        return std::string(buf);
    }() + " has no form in bytecode of version 14 and below");
}

}  // namespace

std::vector<uint8_t> GameDataWriter::build() const {
    const State& s = *s_;
    const GameHeader& h = s.header;
    const int v = h.version;
    const bool newCode = v > 14;
    FileBuffer f;
    std::vector<std::string> strings = s.strings;
    std::map<std::string, int, std::less<>> stringIndex = s.stringIndex;
    auto pooled = [&](std::string_view text) {
        auto it = stringIndex.find(text);
        if (it != stringIndex.end()) return it->second;
        int index = static_cast<int>(strings.size());
        strings.emplace_back(text);
        stringIndex.emplace(std::string(text), index);
        return index;
    };
    auto name = [&](std::string_view text) { f.name(pooled(text)); };
    auto optionalName = [&](const std::string& text) {
        if (text.empty()) f.u32(0);
        else name(text);
    };

    // Code words as they go into the file, renumbered for older bytecode.
    std::vector<std::vector<uint32_t>> code(s.codes.size());
    for (size_t i = 0; i < s.codes.size(); ++i) {
        const State::Code& c = s.codes[i];
        if (c.parent >= 0 && !newCode) fail("code '" + c.name + "': shared bytecode needs version 15 or above");
        code[i] = c.words;
        if (newCode) continue;
        for (size_t at : c.instructions) {
            uint32_t w = code[i][at];
            if ((w >> 24) == 0xFF) continue;
            uint32_t op = (w >> 24) & 31;
            if (op == 0 && ((w >> 16) & 0xF) == 7 && (w & (1u << 30)))
                fail("code '" + c.name + "': a debugger string operand cannot be stepped over in older bytecode");
            w = (w & ~(31u << 24)) | static_cast<uint32_t>(oldOpcode(w, c.name)) << 24;
            if (op == 21) w &= ~0xFF00u;
            code[i][at] = w;
        }
    }
    for (const State::Variable& var : s.variables)
        for (const State::Ref& r : var.refs)
            if (!newCode && (code[r.code][r.word + 1] & 0x10000000u))
                fail("variable '" + var.name + "': the nodelete bit overlaps the reference chain in older bytecode");

    struct Chunk {
        std::string id;
        std::function<void()> write;
    };
    std::vector<uint32_t> codeStart(s.codes.size(), 0);  // file offset of each code's bytecode

    auto writeHeader = [&] {
        f.u32(static_cast<uint32_t>(h.debugOff ? 1 : 0) | static_cast<uint32_t>(h.version) << 8);
        f.u32(0);
        optionalName(h.configName);
        f.u32(h.lastInstanceId);
        f.u32(h.lastTileId);
        f.u32(h.gameId);
        for (int i = 0; i < 16; i += 4)
            f.u32(h.identifier[i] | h.identifier[i + 1] << 8 | h.identifier[i + 2] << 16 |
                  static_cast<uint32_t>(h.identifier[i + 3]) << 24);
        optionalName(h.projectName);
        std::vector<int32_t> order;
        if (h.roomOrder) {
            order = *h.roomOrder;
        } else {
            for (size_t i = 0; i < s.rooms.size(); ++i)
                if (s.rooms[i]) order.push_back(static_cast<int32_t>(i));
        }
        auto roomOrder = [&] {
            f.u32(static_cast<uint32_t>(order.size()));
            for (int32_t r : order) f.i32(r);
        };
        if (v <= 7) {
            roomOrder();
            return;
        }
        f.i32(h.runtimeMajor);
        for (int i = 12; i <= 14; ++i) f.u32(0);
        f.i32(h.windowWidth);
        f.i32(h.windowHeight);
        f.u32(h.windowFlags);
        for (int i = 18; i <= 24; ++i) f.u32(0);
        if (v >= 10) optionalName(h.displayName);
        if (v >= 11) {
            f.u32(static_cast<uint32_t>(h.value64));
            f.u32(static_cast<uint32_t>(h.value64 >> 32));
        }
        if (v >= 12) {
            f.u32(static_cast<uint32_t>(h.featureBits));
            f.u32(static_cast<uint32_t>(h.featureBits >> 32));
        }
        if (v >= 13) f.u32(h.steamAppId);
        if (v >= 14) f.u32(h.debuggerPort);
        roomOrder();
        if (v >= 14 && h.runtimeMajor > 1) {
            for (int i = 0; i < 10; ++i) f.u32(0);
            f.f32(h.gameSpeed);
        }
    };

    auto writeOptions = [&] {
        const GameOptions& o = *s.options;
        auto bit = [&](int b) { return static_cast<uint32_t>((o.flags >> b) & 1); };
        if (!o.oldLayout) {
            f.u32(0x80000000u);
            f.i32(o.layoutVersion);
            f.u32(static_cast<uint32_t>(o.flags));
            f.u32(static_cast<uint32_t>(o.flags >> 32));
            f.i32(o.valueA);
            f.u32(o.windowColour);
            f.i32(o.valueB);
            f.i32(o.valueC);
            f.i32(o.valueD);
            f.i32(o.valueE);
            f.i32(o.valueF);
            f.u32(0);
            f.u32(0);
            f.u32(0);  // data block: none
            f.i32(o.optionG);
        } else {
            const uint32_t words[35] = {
                bit(0), bit(1), bit(2), bit(3), bit(4), static_cast<uint32_t>(o.valueA), bit(5), bit(6),
                o.windowColour, bit(7), static_cast<uint32_t>(o.valueB), static_cast<uint32_t>(o.valueC),
                static_cast<uint32_t>(o.valueD), bit(8), static_cast<uint32_t>(o.valueE), bit(9), bit(10),
                bit(11), bit(12), bit(13), bit(14), static_cast<uint32_t>(o.valueF), bit(15), bit(16), 0, 0,
                0 /* data block: none */, bit(17), static_cast<uint32_t>(o.optionG), bit(18), 0, bit(20),
                bit(21), bit(22), bit(23)};
            for (uint32_t w : words) f.u32(w);
        }
        f.u32(static_cast<uint32_t>(o.constants.size()));
        for (const auto& [constName, value] : o.constants) {
            name(constName);
            name(value);
        }
    };

    // A pointer list: count, offsets, then each entry written by `entry` (absent ones as 0).
    auto pointerList = [&](size_t count, auto present, auto entry) {
        f.u32(static_cast<uint32_t>(count));
        uint32_t table = f.pos();
        for (size_t i = 0; i < count; ++i) f.u32(0);
        for (size_t i = 0; i < count; ++i) {
            if (!present(i)) continue;
            f.set32(table + static_cast<uint32_t>(i) * 4, f.pos());
            entry(i);
        }
    };

    auto writeScripts = [&] {
        pointerList(
            s.scripts.size(), [&](size_t i) { return s.scripts[i].present; },
            [&](size_t i) {
                name(s.scripts[i].name);
                f.i32(s.scripts[i].code);
            });
    };

    auto writeGlobalInit = [&] {
        f.u32(static_cast<uint32_t>(s.globalInit.size()));
        for (int c : s.globalInit) f.i32(c);
    };

    auto writeObject = [&](const GameObject& o) {
        name(o.name);
        f.i32(o.sprite);
        f.boolean(o.visible);
        f.boolean(o.solid);
        f.i32(o.depth);
        f.boolean(o.persistent);
        f.i32(o.parent);
        f.i32(o.mask);
        if (v >= 6) {
            const ObjectPhysics& p = o.physics;
            f.boolean(p.enabled);
            f.boolean(p.sensor);
            f.i32(p.shape);
            f.f32(p.density);
            f.f32(p.restitution);
            f.i32(p.group);
            f.f32(p.linearDamping);
            f.f32(p.angularDamping);
            f.i32(static_cast<int32_t>(p.points.size()));
            if (v >= 9) {
                f.f32(p.friction);
                f.boolean(p.awake);
                f.boolean(p.kinematic);
            }
            for (const auto& [x, y] : p.points) {
                f.f32(x);
                f.f32(y);
            }
        }
        constexpr int kEventTypes = 15;
        std::vector<std::vector<const ObjectEvent*>> byType(kEventTypes);
        for (const ObjectEvent& e : o.events) {
            if (e.type < 0 || e.type >= kEventTypes) fail("object '" + o.name + "': event type out of range");
            byType[e.type].push_back(&e);
        }
        pointerList(
            kEventTypes, [](size_t) { return true; },
            [&](size_t t) {
                pointerList(
                    byType[t].size(), [](size_t) { return true; },
                    [&](size_t k) {
                        const ObjectEvent& e = *byType[t][k];
                        f.i32(e.subtype);
                        // The action list: one action whose ninth word is the code index.
                        pointerList(
                            1, [](size_t) { return true; },
                            [&](size_t) {
                                for (int w = 0; w < 8; ++w) f.u32(0);
                                f.i32(e.code);
                            });
                    });
            });
    };

    auto writeObjects = [&] {
        pointerList(
            s.objects.size(), [&](size_t i) { return s.objects[i].has_value(); },
            [&](size_t i) { writeObject(*s.objects[i]); });
    };

    auto writePaths = [&] {
        pointerList(
            s.paths.size(), [](size_t) { return true; },
            [&](size_t i) {
                const GamePath& p = s.paths[i];
                name(p.name);
                f.i32(p.kind);
                f.i32(p.closed ? 1 : 0);
                f.i32(p.precision);
                f.u32(static_cast<uint32_t>(p.points.size()));
                for (const GamePathPoint& pt : p.points) {
                    f.f32(pt.x);
                    f.f32(pt.y);
                    f.f32(pt.speed);
                }
            });
    };

    auto writeTimelines = [&] {
        pointerList(
            s.timelines.size(), [](size_t) { return true; },
            [&](size_t i) {
                const GameTimeline& t = s.timelines[i];
                name(t.name);
                f.u32(static_cast<uint32_t>(t.moments.size()));
                std::vector<uint32_t> listWord;
                for (const auto& [step, code] : t.moments) {
                    f.i32(step);
                    listWord.push_back(f.placeholder());
                }
                for (size_t k = 0; k < t.moments.size(); ++k) {
                    f.patchHere(listWord[k]);
                    const int32_t code = t.moments[k].second;
                    if (code < 0) {
                        f.u32(0);
                        continue;
                    }
                    // The action list: one action whose ninth word is the code index.
                    pointerList(
                        1, [](size_t) { return true; },
                        [&](size_t) {
                            for (int w = 0; w < 8; ++w) f.u32(0);
                            f.i32(code);
                        });
                }
            });
    };

    auto writeRoom = [&](const GameRoom& r) {
        name(r.name);
        name(r.caption);
        f.i32(r.width);
        f.i32(r.height);
        f.i32(r.speed);
        f.boolean(r.persistent);
        f.u32(r.colour);
        f.boolean(r.showColour);
        f.i32(r.creationCode);
        f.u32((r.viewsEnabled ? 1u : 0u) | (r.clearViewBackground ? 2u : 0u) | (r.clearDisplay ? 0u : 4u) |
              static_cast<uint32_t>(r.format) << 16);
        uint32_t lists = f.pos();
        for (int i = 0; i < 4; ++i) f.u32(0);
        if (v >= 6) {
            f.boolean(r.physics);
            for (int i = 0; i < 4; ++i) f.u32(0);
            f.f32(r.gravityX);
            f.f32(r.gravityY);
            f.f32(r.pixelsToMetres);
        }
        uint32_t layerField = 0;
        if (r.format >= 2) {
            if (v < 6) fail("room '" + r.name + "': layer data needs version 6 or above");
            layerField = f.pos();
            f.u32(0);
        }
        auto all = [](size_t) { return true; };
        f.patchHere(lists);
        pointerList(r.backgrounds.size(), all, [&](size_t i) {
            const RoomBackground& b = r.backgrounds[i];
            f.boolean(b.visible);
            f.boolean(b.foreground);
            f.i32(b.background);
            f.i32(b.x);
            f.i32(b.y);
            f.boolean(b.tileH);
            f.boolean(b.tileV);
            f.i32(b.speedH);
            f.i32(b.speedV);
            f.boolean(b.stretch);
        });
        f.patchHere(lists + 4);
        pointerList(r.views.size(), all, [&](size_t i) {
            const RoomView& w = r.views[i];
            f.boolean(w.visible);
            for (int32_t x : {w.viewX, w.viewY, w.viewW, w.viewH, w.portX, w.portY, w.portW, w.portH, w.borderH,
                              w.borderV, w.speedH, w.speedV, w.follow})
                f.i32(x);
        });
        f.patchHere(lists + 8);
        pointerList(r.instances.size(), all, [&](size_t i) {
            const RoomInstance& n = r.instances[i];
            f.i32(n.x);
            f.i32(n.y);
            f.i32(n.object);
            f.i32(n.id);
            f.i32(n.creationCode);
            f.f32(n.scaleX);
            f.f32(n.scaleY);
            f.u32(n.colour);
            f.f32(n.angle);
            f.i32(n.preCreateCode);
        });
        f.patchHere(lists + 12);
        pointerList(r.tiles.size(), all, [&](size_t i) {
            const RoomTile& t = r.tiles[i];
            for (int32_t x : {t.x, t.y, t.background, t.left, t.top, t.width, t.height, t.depth, t.id}) f.i32(x);
            f.f32(t.scaleX);
            f.f32(t.scaleY);
            f.u32(t.colour);
        });
        if (r.format < 2) return;
        f.patchHere(layerField);
        pointerList(r.layers.size(), all, [&](size_t i) {
            const RoomLayer& l = r.layers[i];
            optionalName(l.name);
            f.i32(l.id);
            f.i32(l.type);
            f.i32(l.depth);
            f.f32(l.x);
            f.f32(l.y);
            f.f32(l.hspeed);
            f.f32(l.vspeed);
            f.boolean(l.visible);
            switch (l.type) {
            case 1:
                f.boolean(l.bgVisible);
                f.boolean(l.bgForeground);
                f.i32(l.bgSprite);
                f.boolean(l.bgHTiled);
                f.boolean(l.bgVTiled);
                f.boolean(l.bgStretch);
                f.u32(l.bgColour);
                f.f32(l.bgImageIndex);
                f.f32(l.bgImageSpeed);
                f.i32(l.bgSpeedType);
                break;
            case 2:
                f.u32(static_cast<uint32_t>(l.instances.size()));
                for (int32_t id : l.instances) f.i32(id);
                break;
            case 3: {
                const uint32_t lists = f.pos();
                f.u32(0);
                f.u32(0);
                f.patchHere(lists);
                pointerList(l.tiles.size(), all, [&](size_t k) {
                    const RoomLayerTile& t = l.tiles[k];
                    for (int32_t x : {t.x, t.y, t.sprite, t.left, t.top, t.width, t.height, t.depth, t.id}) f.i32(x);
                    f.f32(t.scaleX);
                    f.f32(t.scaleY);
                    f.u32(t.colour);
                });
                f.patchHere(lists + 4);
                pointerList(l.sprites.size(), all, [&](size_t k) {
                    const RoomLayerSprite& e = l.sprites[k];
                    optionalName(e.name);
                    f.i32(e.sprite);
                    f.i32(e.x);
                    f.i32(e.y);
                    f.f32(e.scaleX);
                    f.f32(e.scaleY);
                    f.u32(e.colour);
                    f.f32(e.imageSpeed);
                    f.i32(e.speedType);
                    f.f32(e.imageIndex);
                    f.f32(e.angle);
                });
                break;
            }
            case 4:
                if (l.tilemapWidth < 0 || l.tilemapHeight < 0 ||
                    l.cells.size() != static_cast<size_t>(l.tilemapWidth) * static_cast<size_t>(l.tilemapHeight))
                    fail("room '" + r.name + "': tilemap layer cells do not match its size");
                f.i32(l.tileSet);
                f.i32(l.tilemapWidth);
                f.i32(l.tilemapHeight);
                for (uint32_t c : l.cells) f.u32(c);
                break;
            default:
                break;
            }
        });
    };

    auto writeRooms = [&] {
        pointerList(
            s.rooms.size(), [&](size_t i) { return s.rooms[i].has_value(); },
            [&](size_t i) { writeRoom(*s.rooms[i]); });
    };

    auto localCount = [&](size_t i) {
        const State::Code& c = s.codes[i];
        return c.parent >= 0 ? s.codes[c.parent].locals.size() : c.locals.size();
    };

    auto writeCode = [&] {
        size_t n = s.codes.size();
        f.u32(static_cast<uint32_t>(n));
        uint32_t table = f.pos();
        for (size_t i = 0; i < n; ++i) f.u32(0);
        if (!newCode) {
            for (size_t i = 0; i < n; ++i) {
                f.set32(table + static_cast<uint32_t>(i) * 4, f.pos());
                name(s.codes[i].name);
                f.u32(static_cast<uint32_t>(code[i].size() * 4));
                codeStart[i] = f.pos();
                for (uint32_t w : code[i]) f.u32(w);
            }
            return;
        }
        // Bytecode first, then the entries that point back at it.
        for (size_t i = 0; i < n; ++i) {
            if (s.codes[i].parent >= 0) continue;
            codeStart[i] = f.pos();
            for (uint32_t w : code[i]) f.u32(w);
        }
        for (size_t i = 0; i < n; ++i) {
            const State::Code& c = s.codes[i];
            size_t owner = c.parent >= 0 ? static_cast<size_t>(c.parent) : i;
            f.set32(table + static_cast<uint32_t>(i) * 4, f.pos());
            name(c.name);
            f.u32(static_cast<uint32_t>(code[owner].size() * 4));
            size_t locals = localCount(i);
            if (locals > 0xFFFF) fail("code '" + c.name + "' has too many locals");
            f.u16(static_cast<uint16_t>(locals));
            f.u16(static_cast<uint16_t>(c.argumentCount | c.flags << 13));
            f.i32(static_cast<int32_t>(static_cast<int64_t>(codeStart[owner]) - f.pos()));
            f.u32(c.entryOffset);
        }
    };

    // Threads a reference chain through the operand words; returns the first offset.
    auto chain = [&](std::vector<State::Ref> refs, bool variable) -> uint32_t {
        std::vector<uint32_t> at;
        for (const State::Ref& r : refs) at.push_back(codeStart[r.code] + static_cast<uint32_t>(r.word) * 4);
        std::sort(at.begin(), at.end());
        for (size_t k = 0; k < at.size(); ++k) {
            uint32_t next = k + 1 < at.size() ? at[k + 1] - at[k] : 0;
            uint32_t operand = at[k] + 4;
            if (!variable) {
                f.set32(operand, next);
                continue;
            }
            uint32_t keep = newCode ? 0xF0000000u : 0xE0000000u;
            uint32_t limit = newCode ? 0x07FFFFFFu : 0x0FFFFFFFu;
            if (next > limit) fail("reference chain distance too long");
            f.set32(operand, (f.get32(operand) & keep) | next);
        }
        return at.empty() ? 0 : at[0];
    };

    auto writeVariables = [&] {
        // Look-ups last, so that they can find the user variables registered before them.
        std::vector<const State::Variable*> order;
        for (const State::Variable& var : s.variables)
            if (var.kind != kKindLookup) order.push_back(&var);
        for (const State::Variable& var : s.variables)
            if (var.kind == kKindLookup) order.push_back(&var);
        if (!newCode) {
            // Older data has one entry per name; the engine numbers names itself.
            std::vector<std::string> names;
            std::map<std::string, std::vector<State::Ref>> refs;
            for (const State::Variable* var : order) {
                if (!refs.count(var->name)) names.push_back(var->name);
                auto& list = refs[var->name];
                list.insert(list.end(), var->refs.begin(), var->refs.end());
            }
            for (const std::string& varName : names) {
                name(varName);
                f.u32(static_cast<uint32_t>(refs[varName].size()));
                f.u32(chain(refs[varName], true));
            }
            return;
        }
        size_t maxLocals = 0;
        for (size_t i = 0; i < s.codes.size(); ++i) maxLocals = std::max(maxLocals, localCount(i));
        f.u32(static_cast<uint32_t>(s.globalSlots.size()));
        f.u32(static_cast<uint32_t>(s.instanceSlots.size()));
        f.u32(static_cast<uint32_t>(maxLocals));
        for (const State::Variable* var : order) {
            name(var->name);
            f.i32(var->kind);
            f.i32(var->slot);
            f.u32(static_cast<uint32_t>(var->refs.size()));
            f.u32(chain(var->refs, true));
        }
    };

    auto writeFunctions = [&] {
        if (newCode) f.u32(static_cast<uint32_t>(s.functions.size()));
        for (const State::Function& fn : s.functions) {
            name(fn.name);
            f.u32(static_cast<uint32_t>(fn.refs.size()));
            f.u32(chain(fn.refs, false));
        }
        if (!newCode) return;
        std::vector<size_t> withLocals;
        for (size_t i = 0; i < s.codes.size(); ++i)
            if (s.codes[i].parent < 0 && !s.codes[i].locals.empty()) withLocals.push_back(i);
        f.u32(static_cast<uint32_t>(withLocals.size()));
        for (size_t i : withLocals) {
            const State::Code& c = s.codes[i];
            f.u32(static_cast<uint32_t>(c.locals.size()));
            name(c.name);
            for (size_t k = 0; k < c.locals.size(); ++k) {
                f.u32(static_cast<uint32_t>(k));
                name(c.locals[k]);
            }
        }
    };

    std::vector<uint32_t> textOffset;
    auto writeStrings = [&] {
        f.u32(static_cast<uint32_t>(strings.size()));
        uint32_t table = f.pos();
        for (size_t i = 0; i < strings.size(); ++i) f.u32(0);
        for (size_t i = 0; i < strings.size(); ++i) {
            while (f.pos() % 4) f.u8(0);
            f.set32(table + static_cast<uint32_t>(i) * 4, f.pos());
            f.u32(static_cast<uint32_t>(strings[i].size()));
            textOffset.push_back(f.pos());
            for (char ch : strings[i]) f.u8(static_cast<uint8_t>(ch));
            f.u8(0);
        }
        while (f.pos() % 4) f.u8(0);
    };

    const bool newer = h.runtimeMajor > 1;
    for (const auto& spr : s.sprites)
        if (spr)
            for (int32_t e : spr->frames)
                if (e >= static_cast<int32_t>(s.pageEntries.size())) fail("sprite '" + spr->name + "': no such page entry");
    auto writeMasks = [&](const GameSprite& spr) {
        f.u32(static_cast<uint32_t>(spr.masks.size()));
        const size_t rowBytes = (static_cast<size_t>(spr.width) + 7) / 8;
        for (const auto& mask : spr.masks)
            for (int y = 0; y < spr.height; ++y)
                for (size_t b = 0; b < rowBytes; ++b) {
                    uint8_t byte = 0;
                    for (int bit = 0; bit < 8; ++bit) {
                        size_t x = b * 8 + static_cast<size_t>(bit);
                        if (x < static_cast<size_t>(spr.width) && mask[static_cast<size_t>(y) * spr.width + x])
                            byte |= static_cast<uint8_t>(0x80 >> bit);
                    }
                    f.u8(byte);
                }
        f.align4();
    };
    auto writeFrames = [&](const GameSprite& spr, bool countWord) {
        if (countWord) f.u32(static_cast<uint32_t>(spr.frames.size()));
        for (int32_t e : spr.frames) f.pageRef(e);
        writeMasks(spr);
    };
    auto writeSprites = [&] {
        pointerList(
            s.sprites.size(), [&](size_t i) { return s.sprites[i].has_value(); },
            [&](size_t i) {
                const GameSprite& spr = *s.sprites[i];
                name(spr.name);
                f.i32(spr.width);
                f.i32(spr.height);
                f.i32(spr.bboxLeft);
                f.i32(spr.bboxRight);
                f.i32(spr.bboxBottom);
                f.i32(spr.bboxTop);
                f.boolean(spr.transparent);
                f.boolean(spr.smooth);
                f.boolean(spr.preload);
                f.i32(spr.bboxMode);
                f.i32(spr.collisionKind);
                f.i32(spr.xOrigin);
                f.i32(spr.yOrigin);
                if (spr.extendedKind < 0) {
                    f.i32(static_cast<int32_t>(spr.frames.size()));
                    // Newer data reads a zero count's real count from the next word.
                    writeFrames(spr, newer && spr.frames.empty());
                    return;
                }
                f.i32(-1);
                f.u32(0);
                f.i32(spr.extendedKind);
                if (newer) {
                    f.f32(spr.speed);
                    f.i32(spr.speedType);
                }
                if (spr.extendedKind == 0) {
                    writeFrames(spr, newer);
                } else if (spr.extendedKind == 1) {
                    f.u32(1);  // vector data version; its shapes are not written
                } else if (spr.extendedKind == 2) {
                    for (int k = 0; k < 6; ++k) f.u32(0);
                }
            });
    };
    auto writeBackgrounds = [&] {
        pointerList(
            s.backgrounds.size(), [&](size_t i) { return s.backgrounds[i].has_value(); },
            [&](size_t i) {
                const GameBackground& b = *s.backgrounds[i];
                if (b.pageEntry >= static_cast<int32_t>(s.pageEntries.size()))
                    fail("background '" + b.name + "': no such page entry");
                name(b.name);
                f.boolean(b.transparent);
                f.boolean(b.smooth);
                f.boolean(b.preload);
                f.pageRef(b.pageEntry);
                f.i32(b.tilesetVersion);
                if (!newer || b.tilesetVersion < 2) return;
                f.i32(b.tileWidth);
                f.i32(b.tileHeight);
                f.i32(b.borderX);
                f.i32(b.borderY);
                f.i32(b.columns);
                f.i32(b.framesPerTile);
                f.i32(b.tileCount);
                f.u32(0);
                f.u32(static_cast<uint32_t>(b.frameTime));
                f.u32(static_cast<uint32_t>(static_cast<uint64_t>(b.frameTime) >> 32));
                for (uint32_t id : b.tileIds) f.u32(id);
            });
    };
    auto writeFonts = [&] {
        pointerList(
            s.fonts.size(), [&](size_t i) { return s.fonts[i].has_value(); },
            [&](size_t i) {
                const GameFont& fn = *s.fonts[i];
                if (fn.pageEntry >= static_cast<int32_t>(s.pageEntries.size()))
                    fail("font '" + fn.name + "': no such page entry");
                name(fn.name);
                optionalName(fn.displayName);
                f.i32(fn.size);
                f.boolean(fn.bold);
                f.boolean(fn.italic);
                const uint32_t aa = fn.antialias > 0 ? static_cast<uint32_t>(fn.antialias + 1) : 0;
                f.u32((static_cast<uint32_t>(fn.first) & 0xFFFF) | (static_cast<uint32_t>(fn.charset) & 0xFF) << 16 |
                      (aa & 0xFF) << 24);
                f.i32(fn.last);
                f.pageRef(fn.pageEntry);
                f.f32(fn.scaleX);
                f.f32(fn.scaleY);
                f.u32(static_cast<uint32_t>(fn.glyphs.size()));
                uint32_t table = f.pos();
                for (size_t g = 0; g < fn.glyphs.size(); ++g) f.u32(0);
                for (size_t g = 0; g < fn.glyphs.size(); ++g) {
                    const GameGlyph& gl = fn.glyphs[g];
                    f.set32(table + static_cast<uint32_t>(g) * 4, f.pos());
                    for (int16_t v : {gl.code, gl.x, gl.y, gl.width, gl.height, gl.advance, gl.offset,
                                      static_cast<int16_t>(gl.kerning.size())})
                        f.u16(static_cast<uint16_t>(v));
                    for (const auto& [other, amount] : gl.kerning) {
                        f.u16(static_cast<uint16_t>(other));
                        f.u16(static_cast<uint16_t>(amount));
                    }
                }
                f.align4();
            });
        for (size_t c = 0; c < 256; ++c) f.u16(c < s.fontCodes.size() ? s.fontCodes[c] : 0);
    };
    std::vector<uint32_t> pageOffset;
    auto writePages = [&] {
        f.u32(static_cast<uint32_t>(s.pageEntries.size()));
        uint32_t table = f.pos();
        for (size_t i = 0; i < s.pageEntries.size(); ++i) f.u32(0);
        for (size_t i = 0; i < s.pageEntries.size(); ++i) {
            const GamePageEntry& e = s.pageEntries[i];
            f.set32(table + static_cast<uint32_t>(i) * 4, f.pos());
            pageOffset.push_back(f.pos());
            for (int16_t v : {e.x, e.y, e.width, e.height, e.xOffset, e.yOffset, e.cropWidth, e.cropHeight,
                              e.originalWidth, e.originalHeight, e.texture})
                f.u16(static_cast<uint16_t>(v));
            f.u16(0);  // keeps the records 4-byte aligned
        }
    };
    auto writeTextures = [&] {
        f.u32(static_cast<uint32_t>(s.textures.size()));
        uint32_t table = f.pos();
        for (size_t i = 0; i < s.textures.size(); ++i) f.u32(0);
        std::vector<uint32_t> dataWord;
        for (size_t i = 0; i < s.textures.size(); ++i) {
            f.set32(table + static_cast<uint32_t>(i) * 4, f.pos());
            f.u32(s.textures[i].flags);
            if (newer) f.u32(s.textures[i].mipLevels);
            dataWord.push_back(f.placeholder());
        }
        for (size_t i = 0; i < s.textures.size(); ++i) {
            if (s.textures[i].data.empty()) continue;
            f.align4();
            f.set32(dataWord[i], f.pos());
            f.bytes.insert(f.bytes.end(), s.textures[i].data.begin(), s.textures[i].data.end());
        }
        f.align4();
    };

    std::vector<Chunk> chunks;
    chunks.push_back({"GEN8", writeHeader});
    if (s.options) chunks.push_back({"OPTN", writeOptions});
    if (!s.sprites.empty()) chunks.push_back({"SPRT", writeSprites});
    if (!s.backgrounds.empty()) chunks.push_back({"BGND", writeBackgrounds});
    if (!s.paths.empty()) chunks.push_back({"PATH", writePaths});
    if (!s.scripts.empty()) chunks.push_back({"SCPT", writeScripts});
    if (!s.globalInit.empty()) chunks.push_back({"GLOB", writeGlobalInit});
    if (!s.fonts.empty()) chunks.push_back({"FONT", writeFonts});
    if (!s.timelines.empty()) chunks.push_back({"TMLN", writeTimelines});
    if (!s.objects.empty()) chunks.push_back({"OBJT", writeObjects});
    if (!s.rooms.empty()) chunks.push_back({"ROOM", writeRooms});
    if (!s.pageEntries.empty() || !s.textures.empty()) chunks.push_back({"TPAG", writePages});
    if (!s.codes.empty()) {
        chunks.push_back({"CODE", writeCode});
        chunks.push_back({"VARI", writeVariables});
        chunks.push_back({"FUNC", writeFunctions});
    }
    if (!s.textures.empty()) chunks.push_back({"TXTR", writeTextures});
    chunks.push_back({"STRG", writeStrings});

    auto writeChunk = [&](const std::string& id, const std::function<void()>& body) {
        for (char ch : id) f.u8(static_cast<uint8_t>(ch));
        uint32_t size = f.placeholder();
        body();
        f.set32(size, f.pos() - size - 4);
    };
    auto writeRaw = [&](const std::string& before) {
        for (const State::RawChunk& raw : s.raw)
            if (raw.before == before)
                writeChunk(raw.id, [&] { f.bytes.insert(f.bytes.end(), raw.payload.begin(), raw.payload.end()); });
    };

    for (const State::RawChunk& raw : s.raw) {
        if (raw.before.empty()) continue;
        bool known = false;
        for (const Chunk& c : chunks) known |= c.id == raw.before;
        if (!known) fail("no " + raw.before + " chunk to place the " + raw.id + " chunk before");
    }

    for (char ch : std::string("FORM")) f.u8(static_cast<uint8_t>(ch));
    uint32_t formSize = f.placeholder();
    for (const Chunk& c : chunks) {
        writeRaw(c.id);
        writeChunk(c.id, c.write);
    }
    writeRaw("");
    for (const FileBuffer::NameFixup& fix : f.nameFixups) f.set32(fix.at, textOffset.at(fix.string));
    for (const auto& [at, entry] : f.pageFixups) f.set32(at, pageOffset.at(static_cast<size_t>(entry)));
    f.set32(formSize, f.pos() - 8);
    return std::move(f.bytes);
}

namespace {

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) fail("cannot open " + path);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("cannot write " + path);
}

}  // namespace

void GameDataWriter::writeToFile(const std::string& path) const { writeBytes(path, build()); }

void GameDataWriter::setCodeSource(int code, std::string_view text) {
    if (code < 0 || code >= static_cast<int>(s_->codes.size())) fail("no code " + std::to_string(code));
    s_->codes[code].source = std::string(text);
}

std::vector<uint8_t> GameDataWriter::buildDebugFile() const {
    const State& s = *s_;
    FileBuffer f;
    auto owner = [&](size_t i) -> const State::Code& {
        return s.codes[i].parent >= 0 ? s.codes[s.codes[i].parent] : s.codes[i];
    };
    auto chunk = [&](const char* id, auto body) {
        for (int i = 0; i < 4; ++i) f.u8(static_cast<uint8_t>(id[i]));
        uint32_t size = f.placeholder();
        body();
        f.set32(size, f.pos() - size - 4);
    };
    const uint32_t n = static_cast<uint32_t>(s.codes.size());
    for (char ch : std::string("FORM")) f.u8(static_cast<uint8_t>(ch));
    uint32_t formSize = f.placeholder();
    // DBGI: per code the offset of {word count, words}; each line record is two words.
    chunk("DBGI", [&] {
        f.u32(n);
        uint32_t table = f.pos();
        for (uint32_t i = 0; i < n; ++i) f.u32(0);
        for (uint32_t i = 0; i < n; ++i) {
            f.set32(table + 4 * i, f.pos());
            const auto& lines = owner(i).lines;
            f.u32(static_cast<uint32_t>(lines.size() * 2));
            for (const auto& [offset, position] : lines) {
                f.u32(offset);
                f.u32(position);
            }
        }
    });
    // SCPT: per code the offset of a word that holds the offset of its source text.
    chunk("SCPT", [&] {
        f.u32(n);
        uint32_t table = f.pos();
        for (uint32_t i = 0; i < n; ++i) f.u32(0);
        for (uint32_t i = 0; i < n; ++i) {
            f.set32(table + 4 * i, f.pos());
            f.u32(f.pos() + 4);
            for (char ch : owner(i).source) f.u8(static_cast<uint8_t>(ch));
            f.u8(0);
            while (f.pos() % 4) f.u8(0);
        }
    });
    chunk("INST", [&] { f.u32(0); });
    f.set32(formSize, f.pos() - 8);
    return std::move(f.bytes);
}

void GameDataWriter::writeDebugFile(const std::string& path) const { writeBytes(path, buildDebugFile()); }

}  // namespace datafile
