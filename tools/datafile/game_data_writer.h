// Writes a game data file: the "FORM" container with the header, options,
// scripts, global-initialisation code, objects, rooms, code with its bytecode,
// variables, functions and the string pool.
//
//   GameDataWriter w;
//   w.header().version = 17;
//   int create = w.addCode("qnl_Object_obj_a_Create_0", "push.i 5\npop.v.i self.hp\nexit.i");
//   GameObject obj;
//   obj.name = "obj_a";
//   obj.events = {{0, 0, create}};  // {type, subtype, code index}
//   int a = w.addObject(obj);
//   GameRoom room;
//   room.name = "room0";
//   RoomInstance inst;
//   inst.object = a;
//   inst.id = 100001;
//   room.instances.push_back(inst);
//   w.addRoom(room);
//   std::vector<uint8_t> bytes = w.build();
//
// Images: textures go into TXTR as PNG data, page entries into TPAG; sprites,
// backgrounds and fonts (SPRT, BGND, FONT) refer to page entries by index.
//
//   int frame = w.addImage(16, 16, pixels);   // a texture and a whole-image entry
//   GameSprite spr;
//   spr.name = "spr_a"; spr.width = spr.height = 16; spr.frames = {frame};
//   w.addSprite(spr);
//   w.addFont(w.renderTrueTypeFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "fnt_a", 12, 32, 127));
//
// Names are pooled in STRG and written as file offsets of their text. Variables
// and functions used by the bytecode are bound through the VARI and FUNC
// reference chains. Invalid requests throw std::runtime_error (assembly errors
// throw AssemblyError).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "datafile/assembler.h"
#include "datafile/game_data.h"

namespace datafile {

enum class Table { Script, Object, Room, Sprite, Background, Font, Extension, Sound, Shader };

struct WriterState;  // what has been added so far (lib/game_data_layout.h)

class GameDataWriter {
public:
    GameDataWriter();
    ~GameDataWriter();
    GameDataWriter(const GameDataWriter&) = delete;
    GameDataWriter& operator=(const GameDataWriter&) = delete;

    GameHeader& header();
    void setOptions(const GameOptions& options);  // without it no OPTN chunk is written

    int addString(std::string_view text);  // STRG index; equal texts share one entry

    // Names that code added afterwards refers to with the default kind become
    // look-ups (built-in variables) instead of instance variables.
    void declareBuiltinVariable(std::string_view name);
    // Slots of user variables, allocated on first use or here; the VARI entry is
    // written even when no code refers to the variable.
    int instanceVariable(std::string_view name);
    int globalVariable(std::string_view name);

    int addCode(std::string_view name, std::string_view assembly);  // returns the code index
    int addCode(std::string_view name, const AssembledCode& code);
    // A code entry that shares the bytecode of `parent`, entered at `label`.
    int addCodeAt(std::string_view name, int parent, std::string_view label, int argumentCount = 0,
                  int flags = 0);

    int addScript(std::string_view name, int code);  // returns the script index
    void addGlobalInit(int code);
    int addObject(const GameObject& object);  // returns the object index
    int addRoom(const GameRoom& room);        // returns the room index
    int addTimeline(const GameTimeline& timeline);  // returns the timeline index (TMLN)
    int addPath(const GamePath& path);  // returns the path index (PATH)
    int addExtension(const GameExtension& extension);  // returns the package slot (EXTN)
    int addEmptySlot(Table table);

    // A TXTR entry of PNG data made from pixels (0xAABBGGRR words, rows from
    // the top); flags bit 0 is the scalable flag. Returns the TXTR index.
    int addTexture(int width, int height, const std::vector<uint32_t>& pixels, uint32_t flags = 0,
                   uint32_t mipLevels = 0);
    // A TXTR entry of the given encoded bytes (an empty vector writes offset 0).
    int addTextureData(std::vector<uint8_t> data, uint32_t flags = 0, uint32_t mipLevels = 0);
    int addPageEntry(const GamePageEntry& entry);  // returns the TPAG index
    // A texture of the pixels and an entry covering it whole; returns the TPAG index.
    int addImage(int width, int height, const std::vector<uint32_t>& pixels);
    int addSprite(const GameSprite& sprite);
    int addBackground(const GameBackground& background);
    int addFont(const GameFont& font);
    int addShader(const GameShader& shader);  // returns the SHDR index
    // EMBI: a named image (a TPAG index) the engine's own drawing looks up
    // by name, such as the particle shapes.
    void addEmbeddedImage(std::string_view name, int pageEntry);
    // The 256 character codes at the end of FONT (zero when not set).
    void setFontCodeTable(const std::vector<uint16_t>& codes);
    // Renders the characters first..last of a TrueType file at the point size
    // (96 dpi) into a new texture with one page entry, each glyph a cell of the
    // line height; returns the font record to pass to addFont.
    GameFont renderTrueTypeFont(const std::string& path, const std::string& name, int size, int first, int last,
                                bool antialias = true);            // an index with offset 0 (no resource)

    // Sounds (SOND). The bytes of a sound (a whole RIFF/WAVE or Ogg Vorbis
    // file) go into the AUDO chunk of the game file for group 0, or of the
    // group's own file "audiogroup<group>.dat"; addAudio returns the entry
    // index within that file, which the sound names as its audio index.
    int addSound(const GameSound& sound);  // returns the SOND index
    int addAudio(std::vector<uint8_t> bytes, int group = 0);
    // AGRP: the audio groups in index order (group 0 first, usually
    // "audiogroup_default"); without any, no AGRP chunk is written.
    int addAudioGroup(std::string_view name);  // returns the group index
    // The file "audiogroup<group>.dat" of a group (its AUDO entries; offsets
    // count from the start of that file), and every group file with entries
    // written into a folder.
    std::vector<uint8_t> buildAudioGroupFile(int group) const;
    void writeAudioGroupFiles(const std::string& folder) const;

    // An extra chunk written as given, before the standard chunk `before`
    // (its four-letter id) or at the end when `before` is empty.
    void addRawChunk(std::string_view id, std::vector<uint8_t> payload, std::string_view before = "");

    std::vector<uint8_t> build() const;
    void writeToFile(const std::string& path) const;

    // The debug side file that goes next to the game file (same name, ".zrdebug"):
    // per code index its line table (the assembly's .pos records) and its source
    // text. A code that shares bytecode uses its parent's.
    void setCodeSource(int code, std::string_view text);
    std::vector<uint8_t> buildDebugFile() const;
    void writeDebugFile(const std::string& path) const;

private:
    std::unique_ptr<WriterState> s_;
};

}  // namespace datafile
