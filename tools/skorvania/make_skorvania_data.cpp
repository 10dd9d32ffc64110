// Writes Skorvania's game data file:
//   make_skorvania_data OUT UNIT_LIST SOUND_DIR FONT_DIR
// UNIT_LIST is the compiled game's unit list (src/game/code_units.def): its
// scripts become SCPT and its object event units the objects' events. The
// game's code is compiled into the program, so the file carries no bytecode.
// SOUND_DIR holds the encoded sounds (<name>.ogg), FONT_DIR the DejaVu
// TrueType files the three fonts are rendered from.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "skorvania/skorvania_art.h"
#include "skorvania/skorvania_units.h"

using namespace datafile;
using namespace skorvania;

namespace {

constexpr int kRoomWidth = 640, kRoomHeight = 320;
// The trophy room's rows are one line of font 0 every 15 pixels.
constexpr int kSmallFontLineHeight = 15;

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A sprite's frames side by side on one texture, one page entry each.
void AddSprite(GameDataWriter& w, const SpriteArt& art) {
    const int n = static_cast<int>(art.frames.size());
    std::vector<uint32_t> sheet(static_cast<size_t>(art.width) * n * art.height);
    for (int f = 0; f < n; ++f)
        for (int y = 0; y < art.height; ++y)
            for (int x = 0; x < art.width; ++x)
                sheet[static_cast<size_t>(y) * art.width * n + f * art.width + x] = art.frames[f].at(x, y);
    const int texture = w.addTexture(art.width * n, art.height, sheet);
    GameSprite s;
    s.name = art.name;
    s.width = art.width;
    s.height = art.height;
    s.xOrigin = art.xOrigin;
    s.yOrigin = art.yOrigin;
    s.bboxLeft = art.left;
    s.bboxTop = art.top;
    s.bboxRight = art.right;
    s.bboxBottom = art.bottom;
    s.bboxMode = 2;       // the box given here
    s.collisionKind = 0;  // rectangle collisions
    for (int f = 0; f < n; ++f) {
        GamePageEntry e;
        e.x = static_cast<int16_t>(f * art.width);
        e.width = e.cropWidth = e.originalWidth = static_cast<int16_t>(art.width);
        e.height = e.cropHeight = e.originalHeight = static_cast<int16_t>(art.height);
        e.texture = static_cast<int16_t>(texture);
        s.frames.push_back(w.addPageEntry(e));
    }
    w.addSprite(s);
}

void AddBackground(GameDataWriter& w, const std::string& name, const Canvas& c, bool transparent) {
    GameBackground b;
    b.name = name;
    b.transparent = transparent;
    b.pageEntry = w.addImage(c.width(), c.height(), c.pixels());
    w.addBackground(b);
}

// Font 0: the largest size whose rendered line fits the 15 pixels of the
// trophy rows; its cells are then made exactly 15 pixels high (the extra row
// is the empty gap below each cell on the texture).
GameFont SmallFont(GameDataWriter& w, const std::string& path) {
    for (int size = 12; size >= 6; --size) {
        GameDataWriter probe;
        const GameFont trial = probe.renderTrueTypeFont(path, "fnt_small", size, 32, 255);
        int height = 0;
        for (const GameGlyph& g : trial.glyphs) height = std::max<int>(height, g.height);
        if (height > kSmallFontLineHeight) continue;
        GameFont font = w.renderTrueTypeFont(path, "fnt_small", size, 32, 255);
        for (GameGlyph& g : font.glyphs) g.height = kSmallFontLineHeight;
        return font;
    }
    throw std::runtime_error("no size of " + path + " fits a 15-pixel line");
}

GameShader PassThroughShader() {
    GameShader s;
    s.name = "shd_pass";
    s.type = 1;
    const std::string vertexBody = R"(attribute vec3 in_Position;
attribute vec4 in_Colour;
attribute vec2 in_TextureCoord;
varying vec2 v_vTexcoord;
varying vec4 v_vColour;
uniform mat4 qn_Matrices[5];
void main()
{
    gl_Position = qn_Matrices[4] * vec4(in_Position, 1.0);
    v_vColour = in_Colour;
    v_vTexcoord = in_TextureCoord;
}
)";
    const std::string fragmentBody = R"(varying vec2 v_vTexcoord;
varying vec4 v_vColour;
uniform sampler2D qn_BaseTexture;
void main()
{
    gl_FragColor = v_vColour * texture2D(qn_BaseTexture, v_vTexcoord);
}
)";
    s.sources[0] = vertexBody;
    s.sources[1] = "precision mediump float;\n" + fragmentBody;
    s.sources[2] = "#version 120\n" + vertexBody;
    s.sources[3] = "#version 120\n" + fragmentBody;
    s.attributes = {"in_Position", "in_Colour", "in_TextureCoord"};
    return s;
}

struct ObjectLook {
    int sprite;
    int depth;
};
// Sprite and depth of each object, by object index. The HUD and the trophy
// room draw last (lowest depth); the menu buttons above the play field.
const ObjectLook kLooks[kObjectCount] = {
    {kSprPlayer, -1},       {-1, 0},          {-1, 0},            {kSprBlock, 0},        {kSprEnemy, 0},
    {kSprEnemy, 0},         {kSprShot, 1},    {kSprImpact, -2},   {-1, -1000},           {kSprCandy, 0},
    {kSprRainbow, 10},      {kSprMusic, -10}, {kSprStart, -10},   {kSprQuit, -10},       {kSprFireBall, 0},
    {kSprTrophyButton, -10}, {kSprAbout, -10}, {kSprExport, -10}, {kSprImport, -10},     {kSprLanguage, -10},
    {-1, -1000},            {kSprPointer, -20}};

enum Obj {
    kHud = 8, kPlayer = 0, kMusic = 11, kStart = 12, kQuit = 13, kTrophy = 15, kAbout = 16,
    kExport = 17, kImport = 18, kLanguage = 19, kTrophyRoom = 20, kPointer = 21
};

GameRoom Room(const std::string& name, bool scrollingLayers) {
    GameRoom r;
    r.name = name;
    r.width = kRoomWidth;
    r.height = kRoomHeight;
    r.speed = 60;
    r.colour = 0x000000;
    RoomBackground far;
    far.visible = true;
    far.background = 0;
    far.tileV = false;
    far.speedH = -1;
    r.backgrounds.push_back(far);
    if (scrollingLayers) {
        RoomBackground near = far;
        near.background = 1;
        near.speedH = -2;
        r.backgrounds.push_back(near);
    }
    return r;
}

// Returns the last instance id the rooms use.
int32_t AddRooms(GameDataWriter& w) {
    int32_t nextId = 100001;
    auto place = [&](GameRoom& r, int object, int x, int y) {
        RoomInstance i;
        i.object = object;
        i.x = x;
        i.y = y;
        i.id = nextId++;
        r.instances.push_back(i);
    };
    // 0: the title menu and the play field. The HUD comes first; the start
    // button before the quit button, whose create moves the start button
    // where the game cannot quit.
    GameRoom main = Room("room_main", true);
    place(main, kHud, 0, 0);
    place(main, kPlayer, 96, 152);
    place(main, kMusic, 40, 286);
    place(main, kLanguage, 88, 286);
    place(main, kStart, 240, 256);
    place(main, kQuit, 400, 256);
    place(main, kAbout, 552, 286);
    place(main, kTrophy, 600, 286);
    place(main, kExport, 136, 286);
    place(main, kImport, 184, 286);
    place(main, kPointer, 0, 0);
    w.addRoom(main);
    // 1: the language choice.
    GameRoom language = Room("room_language", false);
    place(language, kStart, 240, 176);
    place(language, kQuit, 400, 176);
    place(language, kPointer, 0, 0);
    place(language, kTrophyRoom, 0, 0);
    w.addRoom(language);
    // 2 and 3: trophies and credits.
    for (const char* name : {"room_trophies", "room_credits"}) {
        GameRoom r = Room(name, false);
        place(r, kTrophyRoom, 0, 0);
        w.addRoom(r);
    }
    return nextId - 1;
}

void AddSounds(GameDataWriter& w, const std::string& dir) {
    w.addAudioGroup("audiogroup_default");
    // The music streams as it plays; the effects are decoded once.
    const struct {
        const char* name;
        int kind;
    } sounds[] = {{"snd_music", 102}, {"snd_block", 103},   {"snd_snorl", 103},
                  {"snd_snorl_2", 103}, {"snd_snorl_3", 103}, {"snd_snort", 103}};
    for (const auto& s : sounds) {
        GameSound g;
        g.name = s.name;
        g.kind = s.kind;
        g.extension = ".ogg";
        g.fileName = std::string(s.name) + ".ogg";
        g.audio = w.addAudio(ReadFile(dir + "/" + s.name + ".ogg"));
        w.addSound(g);
    }
}

void Build(const std::string& out, const std::string& unitList, const std::string& soundDir,
           const std::string& fontDir) {
    const std::vector<uint8_t> listBytes = ReadFile(unitList);
    const GameUnits units = ParseGameUnits(std::string(listBytes.begin(), listBytes.end()));

    GameDataWriter w;
    GameHeader& h = w.header();
    h.runtimeMajor = 1;  // the legacy runtime: '#' in texts breaks lines
    h.windowWidth = kRoomWidth;
    h.windowHeight = kRoomHeight;
    h.projectName = "Skorvania";
    h.displayName = "Skorvania";
    h.gameId = 0x5C0F;
    GameOptions options;
    options.newAudio = true;
    w.setOptions(options);

    AddSounds(w, soundDir);
    for (const SpriteArt& art : GameSprites()) AddSprite(w, art);
    AddBackground(w, "bg_far", FarBackground(), false);
    AddBackground(w, "bg_near", NearBackground(), true);
    for (const GameUnits::Script& s : units.scripts) w.addScript(s.name, s.code);
    w.addShader(PassThroughShader());
    w.addFont(SmallFont(w, fontDir + "/DejaVuSans.ttf"));
    w.addFont(w.renderTrueTypeFont(fontDir + "/DejaVuSans-Bold.ttf", "fnt_title", 20, 32, 255));
    w.addFont(w.renderTrueTypeFont(fontDir + "/DejaVuSans-Bold.ttf", "fnt_button", 11, 32, 255));
    for (int i = 0; i < kObjectCount; ++i) {
        GameObject o;
        o.name = kObjectNames[i];
        o.sprite = kLooks[i].sprite;
        o.depth = kLooks[i].depth;
        o.events = units.events[i];
        w.addObject(o);
    }
    // Instances made while the game runs take ids above the last one the
    // rooms hold, so that no two instances share an id.
    h.lastInstanceId = static_cast<uint32_t>(AddRooms(w));
    w.writeToFile(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: make_skorvania_data OUT UNIT_LIST SOUND_DIR FONT_DIR\n");
        return 2;
    }
    try {
        Build(argv[1], argv[2], argv[3], argv[4]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_skorvania_data: %s\n", e.what());
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
