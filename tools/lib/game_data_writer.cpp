// The game data writer's entry points: what a test adds (codes, objects,
// rooms, images, ...) is kept in WriterState; build() lays it out in one pass,
// chunk by chunk, through the chunk table below. Names are file offsets into
// STRG, which is written late, so they are patched once the pool's position is
// known. The reference chains of VARI and FUNC are threaded through the
// bytecode after CODE is placed.
#include "datafile/game_data_writer.h"

#include <fstream>
#include <functional>
#include <stdexcept>

#include <png.h>

#include "game_data_layout.h"

namespace datafile {

// Reports every error these writers detect themselves by throwing std::runtime_error, so it does
// not return and callers need no code after it.
void fail(const std::string& message) { throw std::runtime_error("game data writer: " + message); }

GameDataWriter::GameDataWriter() : s_(std::make_unique<WriterState>()) {}
// Defined here, where WriterState is a complete type, because destroying the unique_ptr needs its
// full definition.
GameDataWriter::~GameDataWriter() = default;

// Hands out the stored header itself, so changes made through the reference count up to the moment
// build() reads it.
GameHeader& GameDataWriter::header() { return s_->header; }
void GameDataWriter::setOptions(const GameOptions& options) { s_->options = options; }
int GameDataWriter::addString(std::string_view text) { return s_->strings.add(text); }

// Must come before the code that uses the name: addCode settles each Auto name at once, as a
// lookup if it is declared here by then and as an instance variable if not. Declaring a name twice
// adds it once.
void GameDataWriter::declareBuiltinVariable(std::string_view name) {
    if (!s_->isBuiltin(std::string(name))) s_->builtins.emplace_back(name);
}

// Takes the slot from the same instanceSlots table that addCode uses for Auto and Instance names,
// so a test and its bytecode agree on the number.
int GameDataWriter::instanceVariable(std::string_view name) {
    int slot = WriterState::slotOf(s_->instanceSlots, name);
    s_->variable(std::string(name), kKindInstance, slot);
    return slot;
}

int GameDataWriter::globalVariable(std::string_view name) {
    int slot = WriterState::slotOf(s_->globalSlots, name);
    s_->variable(std::string(name), kKindGlobal, slot);
    return slot;
}

int GameDataWriter::addCode(std::string_view name, std::string_view assembly) {
    return addCode(name, Assemble(assembly));
}

// Copies the assembled code, replaces its string operands with pool indices and records every use
// of a variable or function. The index is taken before the code is pushed, so the references
// gathered on the way already carry the number that is returned.
int GameDataWriter::addCode(std::string_view name, const AssembledCode& code) {
    WriterState& s = *s_;
    int index = static_cast<int>(s.codes.size());
    WriterState::Code c;
    c.name = std::string(name);
    c.words = code.words;
    c.instructions = code.instructions;
    c.locals = code.locals;
    c.lines = code.lines;
    // The transparent comparator lets addCodeAt look a label up by string_view without building a
    // string.
    c.labels = std::map<std::string, uint32_t, std::less<>>(code.labels.begin(), code.labels.end());
    c.argumentCount = code.argumentCount;
    c.flags = code.flags;
    // The operand is the word after the instruction: a use at word 4 puts the pool index into
    // words[5]. The change is made in the copy, so the caller's AssembledCode stays as it was, and
    // at() throws if the operand word does not exist.
    for (const StringUse& use : code.strings) c.words.at(use.word + 1) = static_cast<uint32_t>(s.strings.add(use.text));
    for (const VariableUse& use : code.variables) {
        int v = -1;
        switch (use.kind) {
            // A declared built-in gets the lookup kind in place of a slot number; any other plain
            // name becomes an instance variable with a slot of its own.
            case VariableKind::Auto:
                if (s.isBuiltin(use.name)) v = s.variable(use.name, kKindLookup, kKindLookup);
                else v = s.variable(use.name, kKindInstance, WriterState::slotOf(s.instanceSlots, use.name));
                break;
            case VariableKind::Instance:
                v = s.variable(use.name, kKindInstance, WriterState::slotOf(s.instanceSlots, use.name));
                break;
            case VariableKind::Global:
                v = s.variable(use.name, kKindGlobal, WriterState::slotOf(s.globalSlots, use.name));
                break;
            case VariableKind::Local:
                // The slot of a local comes with the use and is not taken from a table shared
                // between codes.
                v = s.variable(use.name, kKindLocal, use.localSlot);
                break;
            case VariableKind::Lookup:
                v = s.variable(use.name, kKindLookup, kKindLookup);
                break;
        }
        // Remembers the place as code index and word, because file offsets do not exist until the
        // bytecode is laid out.
        s.variables[v].refs.push_back({index, use.word});
    }
    // Functions are numbered by first use across all codes. Uses of a, b and a again give the
    // indices 0, 1 and 0, and the entry of a then holds two references.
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

// Adds a code entry that starts at a label inside another code's bytecode and has no words of its
// own.
int GameDataWriter::addCodeAt(std::string_view name, int parent, std::string_view label, int argumentCount,
                              int flags) {
    WriterState& s = *s_;
    // A parent must own its bytecode, so entries nest one level deep. The owner lookup in
    // buildDebugFile relies on this and takes a single step up.
    if (parent < 0 || parent >= static_cast<int>(s.codes.size()) || s.codes[parent].parent >= 0)
        fail("code entry '" + std::string(name) + "' needs a code that owns its bytecode as parent");
    // 0x1FFF is the largest 13-bit number and 7 the largest 3-bit one, so the two values need at
    // most sixteen bits together.
    if (argumentCount < 0 || argumentCount > 0x1FFF || flags < 0 || flags > 7)
        fail("argument count or flags out of range for '" + std::string(name) + "'");
    auto it = s.codes[parent].labels.find(label);
    if (it == s.codes[parent].labels.end())
        fail("no label '" + std::string(label) + "' in code '" + s.codes[parent].name + "'");
    WriterState::Code c;
    c.name = std::string(name);
    c.parent = parent;
    c.entryOffset = it->second;
    c.argumentCount = argumentCount;
    c.flags = flags;
    s.codes.push_back(std::move(c));
    return static_cast<int>(s.codes.size() - 1);
}

int GameDataWriter::addScript(std::string_view name, int code) {
    // The last value marks the slot as filled; addEmptySlot stores false there.
    s_->scripts.push_back({std::string(name), code, true});
    return static_cast<int>(s_->scripts.size() - 1);
}

// Codes are kept in the order of the calls, and one call is enough for build() to write a GLOB
// chunk.
void GameDataWriter::addGlobalInit(int code) { s_->globalInit.push_back(code); }

// The index returned counts empty slots too: an object, an empty slot and another object get 0, 1
// and 2.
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

int GameDataWriter::addExtension(const GameExtension& extension) {
    s_->extensions.emplace_back(extension);
    return static_cast<int>(s_->extensions.size() - 1);
}

// Takes up an index without storing anything, so that tests can have gaps in a table. Scripts
// carry a flag for this, while the other tables hold an empty optional that the chunk writers test
// before they write the entry.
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
        case Table::Extension:
            s_->extensions.emplace_back(std::nullopt);
            return static_cast<int>(s_->extensions.size() - 1);
        case Table::Sound:
            s_->sounds.emplace_back(std::nullopt);
            return static_cast<int>(s_->sounds.size() - 1);
        case Table::Shader:
            s_->shaders.emplace_back(std::nullopt);
            return static_cast<int>(s_->shaders.size() - 1);
    }
    return -1;
}

namespace {

// Turns packed pixels into a PNG held in memory. The size check comes first because the row
// pointers below assume exactly height rows of width pixels.
std::vector<uint8_t> encodePng(int width, int height, const std::vector<uint32_t>& pixels) {
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        fail("a texture needs width x height pixels");
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> rows(pixels.size() * 4);
    // The lowest byte of a pixel is red and the highest is alpha, whatever the byte order of the
    // host: 0xFF0000FF becomes FF 00 00 FF, an opaque red.
    for (size_t i = 0; i < pixels.size(); ++i)
        for (int b = 0; b < 4; ++b) rows[i * 4 + b] = static_cast<uint8_t>(pixels[i] >> (8 * b));
    std::vector<png_bytep> rowPointers(static_cast<size_t>(height));
    // Every row pointer points into the one rows buffer, so that buffer must outlive the
    // png_write_png call.
    for (int y = 0; y < height; ++y) rowPointers[y] = rows.data() + static_cast<size_t>(y) * width * 4;
    // libpng reports an error by jumping back to this point. The vectors are built before it, so
    // the jump skips no destructors, and the exception raised by fail() then releases them. The
    // PNG structs are not owned by any object and have to be destroyed by hand first.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fail("PNG encoding failed");
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            // The io pointer is the address of out, and libpng delivers the file in pieces, so
            // each call appends.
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

// Encodes at once, so a wrong pixel count fails here and not later in build().
int GameDataWriter::addTexture(int width, int height, const std::vector<uint32_t>& pixels, uint32_t flags,
                               uint32_t mipLevels) {
    return addTextureData(encodePng(width, height, pixels), flags, mipLevels);
}

// Stores the bytes as they are, which lets a test supply data that encodePng would not produce, or
// none at all.
int GameDataWriter::addTextureData(std::vector<uint8_t> data, uint32_t flags, uint32_t mipLevels) {
    s_->textures.push_back({std::move(data), flags, mipLevels});
    return static_cast<int>(s_->textures.size() - 1);
}

int GameDataWriter::addPageEntry(const GamePageEntry& entry) {
    s_->pageEntries.push_back(entry);
    return static_cast<int>(s_->pageEntries.size() - 1);
}

// Makes a texture and one page entry that covers all of it, and returns the index of the page
// entry, not of the texture. That is the index which sprites, backgrounds and fonts refer to.
int GameDataWriter::addImage(int width, int height, const std::vector<uint32_t>& pixels) {
    // The page entry holds its sizes as signed 16-bit numbers, so a larger side would not survive
    // the casts below.
    if (width > 32767 || height > 32767) fail("an image side is at most 32767 pixels");
    int texture = addTexture(width, height, pixels);
    GamePageEntry e;
    e.width = e.cropWidth = e.originalWidth = static_cast<int16_t>(width);
    e.height = e.cropHeight = e.originalHeight = static_cast<int16_t>(height);
    e.texture = static_cast<int16_t>(texture);
    return addPageEntry(e);
}

void GameDataWriter::addEmbeddedImage(std::string_view name, int pageEntry) {
    s_->embeddedImages.emplace_back(std::string(name), pageEntry);
}

int GameDataWriter::addSprite(const GameSprite& sprite) {
    // Masks come with one byte per pixel and are packed to bits only in writeMasks, which indexes
    // them by width and height without checking again.
    for (const auto& m : sprite.masks)
        if (m.size() != static_cast<size_t>(sprite.width) * static_cast<size_t>(sprite.height))
            fail("sprite '" + sprite.name + "': a mask has width x height bytes");
    s_->sprites.emplace_back(sprite);
    GameSprite& stored = *s_->sprites.back();
    // Encoded page data supplied by the test wins; the raw pixels are encoded only when there is
    // none. The result goes into the stored copy, so the caller's sprite is not changed.
    if (stored.extendedKind == 2 && stored.skeletonPageData.empty() && !stored.skeletonPage.empty())
        stored.skeletonPageData = encodePng(stored.skeletonPageWidth, stored.skeletonPageHeight, stored.skeletonPage);
    return static_cast<int>(s_->sprites.size() - 1);
}

int GameDataWriter::addBackground(const GameBackground& background) {
    // writeBackgrounds writes the ids without a count of their own, so their number must follow
    // from the two fields: 10 tiles with 3 frames each need 30 ids. Negative fields count as zero
    // here.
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

int GameDataWriter::addShader(const GameShader& shader) {
    s_->shaders.emplace_back(shader);
    return static_cast<int>(s_->shaders.size() - 1);
}

void GameDataWriter::setFontCodeTable(const std::vector<uint16_t>& codes) {
    // A shorter table is fine, as writeFonts fills it up to 256 codes with zeros.
    if (codes.size() > 256) fail("the font code table holds 256 codes");
    s_->fontCodes = codes;
}

// Places a ready-made payload before the chunk named by before, or after all the others when that
// is empty. Whether the named chunk will exist is known only in build(), which checks it.
void GameDataWriter::addRawChunk(std::string_view id, std::vector<uint8_t> payload, std::string_view before) {
    if (id.size() != 4) fail("a chunk id has four characters");
    if (!before.empty() && before.size() != 4) fail("a chunk id has four characters");
    s_->raw.push_back({std::string(id), std::move(payload), std::string(before)});
}

namespace {

// The chunks in file order, each written when the game has something for it.
// A new chunk is one row here and one writer function (game_data_layout.h).
struct ChunkWriter {
    const char* id;
    bool (*present)(const WriterState&);
    void (*write)(Layout&);
};

// The order matters beyond the file format. STRG must follow every writer that adds names, since
// its count and texts are final once written, and CODE must come before VARI and FUNC, which
// thread their chains through the placed bytecode. VARI and FUNC depend on there being code, not
// on there being variables or functions, and textures alone are enough for a TPAG chunk, then with
// a count of zero.
const ChunkWriter kChunkWriters[] = {
    {"GEN8", [](const WriterState&) { return true; }, writeHeader},
    {"OPTN", [](const WriterState& s) { return s.options.has_value(); }, writeOptions},
    {"EXTN", [](const WriterState& s) { return !s.extensions.empty(); }, writeExtensions},
    {"SOND", [](const WriterState& s) { return !s.sounds.empty(); }, writeSounds},
    {"AGRP", [](const WriterState& s) { return !s.audioGroups.empty(); }, writeAudioGroups},
    {"SPRT", [](const WriterState& s) { return !s.sprites.empty(); }, writeSprites},
    {"BGND", [](const WriterState& s) { return !s.backgrounds.empty(); }, writeBackgrounds},
    {"PATH", [](const WriterState& s) { return !s.paths.empty(); }, writePaths},
    {"SCPT", [](const WriterState& s) { return !s.scripts.empty(); }, writeScripts},
    {"GLOB", [](const WriterState& s) { return !s.globalInit.empty(); }, writeGlobalInit},
    {"SHDR", [](const WriterState& s) { return !s.shaders.empty(); }, writeShaders},
    {"FONT", [](const WriterState& s) { return !s.fonts.empty(); }, writeFonts},
    {"TMLN", [](const WriterState& s) { return !s.timelines.empty(); }, writeTimelines},
    {"OBJT", [](const WriterState& s) { return !s.objects.empty(); }, writeObjects},
    {"ROOM", [](const WriterState& s) { return !s.rooms.empty(); }, writeRooms},
    {"TPAG", [](const WriterState& s) { return !s.pageEntries.empty() || !s.textures.empty(); }, writePages},
    {"CODE", [](const WriterState& s) { return !s.codes.empty(); }, writeCode},
    {"VARI", [](const WriterState& s) { return !s.codes.empty(); }, writeVariables},
    {"FUNC", [](const WriterState& s) { return !s.codes.empty(); }, writeFunctions},
    {"TXTR", [](const WriterState& s) { return !s.textures.empty(); }, writeTextures},
    {"EMBI", [](const WriterState& s) { return !s.embeddedImages.empty(); }, writeEmbeddedImages},
    {"STRG", [](const WriterState&) { return true; }, writeStrings},
    {"AUDO", [](const WriterState& s) { return !s.sounds.empty() || s.audio.count(0) != 0; }, writeAudio},
};

}  // namespace

// Lays out the whole file in memory. The collected state is only read; everything that depends on
// positions lives in the local Layout.
std::vector<uint8_t> GameDataWriter::build() const {
    const WriterState& s = *s_;
    Layout out(s);
    prepareCode(out);
    // Bad frame indices are caught before the first byte is written, with the sprite's name in the
    // message.
    checkSpriteFrames(s);

    // The chunks are chosen once, so the check of the raw chunks and the writing loop below work
    // from the same list.
    std::vector<const ChunkWriter*> chunks;
    for (const ChunkWriter& c : kChunkWriters)
        if (c.present(s)) chunks.push_back(&c);

    FileBuffer& f = out.f;
    auto writeChunk = [&](const std::string& id, const std::function<void()>& body) {
        for (char ch : id) f.u8(static_cast<uint8_t>(ch));
        uint32_t size = f.placeholder();
        body();
        // The size leaves out the tag and the size word itself. With the size word at 12 and a
        // body of 20 bytes the position ends at 36, and 36 - 12 - 4 gives 20.
        f.set32(size, f.pos() - size - 4);
    };
    // Raw chunks that name the same successor keep the order in which they were added.
    auto writeRaw = [&](const std::string& before) {
        for (const WriterState::RawChunk& raw : s.raw)
            if (raw.before == before)
                writeChunk(raw.id, [&] { f.bytes.insert(f.bytes.end(), raw.payload.begin(), raw.payload.end()); });
    };

    // writeRaw runs only for the chunks in the list, so a raw chunk with another successor would
    // silently be left out; this makes it an error. The successor must come from the table, as the
    // id of another raw chunk does not count.
    for (const WriterState::RawChunk& raw : s.raw) {
        if (raw.before.empty()) continue;
        bool known = false;
        for (const ChunkWriter* c : chunks) known |= raw.before == c->id;
        if (!known) fail("no " + raw.before + " chunk to place the " + raw.id + " chunk before");
    }

    for (char ch : std::string("FORM")) f.u8(static_cast<uint8_t>(ch));
    uint32_t formSize = f.placeholder();
    for (const ChunkWriter* c : chunks) {
        writeRaw(c->id);
        writeChunk(c->id, [&] { c->write(out); });
    }
    // An empty successor stands for the end of the file, after the last table chunk.
    writeRaw("");
    // Has to wait for writeStrings, which fills textOffset. Names therefore point at the first
    // character of the text and not at its length word.
    for (const FileBuffer::NameFixup& fix : f.nameFixups) f.set32(fix.at, out.textOffset.at(fix.string));
    // Needs the offsets that writePages collects. If no TPAG chunk was written, at() throws on any
    // page reference left to patch.
    for (const auto& [at, entry] : f.pageFixups) f.set32(at, out.pageOffset.at(static_cast<size_t>(entry)));
    // The outer size covers everything after the FORM tag and its size word: a file of 100 bytes
    // stores 92.
    f.set32(formSize, f.pos() - 8);
    // The bytes are a member of the layout, so without the move the return would copy the whole
    // file.
    return std::move(f.bytes);
}

namespace {

// Replaces an existing file, and checks the stream after opening and again after writing.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) fail("cannot open " + path);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("cannot write " + path);
}

}  // namespace

// build() finishes before the file is opened, so a failing build leaves an existing file
// untouched.
void GameDataWriter::writeToFile(const std::string& path) const { writeBytes(path, build()); }

// The text ends up in the debug file. An entry made by addCodeAt shows its parent's source there,
// so set the text on the parent.
void GameDataWriter::setCodeSource(int code, std::string_view text) {
    if (code < 0 || code >= static_cast<int>(s_->codes.size())) fail("no code " + std::to_string(code));
    s_->codes[code].source = std::string(text);
}

// Builds the separate debug file with the same chunk framing as build(). Every code has an entry
// in both tables, even without lines or source, so that code indices match those of the game data.
std::vector<uint8_t> GameDataWriter::buildDebugFile() const {
    const WriterState& s = *s_;
    FileBuffer f;
    // Entries inside another code share its bytecode, so they take their lines and source from the
    // parent.
    auto owner = [&](size_t i) -> const WriterState::Code& {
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
        // Reserves the offset table with zeros; each entry is filled in when its record is
        // reached.
        for (uint32_t i = 0; i < n; ++i) f.u32(0);
        for (uint32_t i = 0; i < n; ++i) {
            f.set32(table + 4 * i, f.pos());
            const auto& lines = owner(i).lines;
            // The count is in words, not in records: three line records give 6.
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
            // A record at 200 holds 204, the position right after this word, where its text
            // begins.
            f.u32(f.pos() + 4);
            for (char ch : owner(i).source) f.u8(static_cast<uint8_t>(ch));
            // The text ends with a zero byte and is then padded, so the next record starts at a
            // multiple of four.
            f.u8(0);
            while (f.pos() % 4) f.u8(0);
        }
    });
    // The chunk holds a single zero word and no entries.
    chunk("INST", [&] { f.u32(0); });
    f.set32(formSize, f.pos() - 8);
    return std::move(f.bytes);
}

void GameDataWriter::writeDebugFile(const std::string& path) const { writeBytes(path, buildDebugFile()); }

}  // namespace datafile
