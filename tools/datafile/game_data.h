// The game resources that the game data writer puts into a file. Defaults are
// the values a fresh record of the engine has, so a test sets only what it tests.
// Code and object references are indices (code index, object index, ...).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace datafile {

struct GameHeader {
    uint8_t version = 17;  // bytecode version; above 14 selects the new code format
    bool debugOff = false;
    std::string configName = "Default";  // empty: offset 0
    std::string projectName;             // empty: offset 0
    std::string displayName;             // v >= 10; empty: offset 0
    uint32_t lastInstanceId = 100000;
    uint32_t lastTileId = 10000000;
    uint32_t gameId = 0;
    std::array<uint8_t, 16> identifier{};
    int32_t runtimeMajor = 1;  // header word 11 (above 1: new runtime); unused for v <= 7
    int32_t windowWidth = 640, windowHeight = 480;
    uint32_t windowFlags = 0;
    uint64_t value64 = 0;                  // v >= 11
    uint64_t featureBits = ~uint64_t(0);   // v >= 12
    uint32_t steamAppId = 0;               // v >= 13
    uint32_t debuggerPort = 6502;          // v >= 14
    float gameSpeed = 60.0f;               // v >= 14 with the new runtime
    std::optional<std::vector<int32_t>> roomOrder;  // none: every room in index order
};

struct GameOptions {
    bool oldLayout = false;  // word-per-flag layout instead of the versioned one
    int32_t layoutVersion = 2;  // new layout only; the engine reads only version 2
    uint64_t flags = 0;
    int32_t valueA = 0, valueB = 0, valueC = 0, valueD = 0, valueE = 0, valueF = 0;
    uint32_t windowColour = 0;
    int32_t optionG = 0;
    // The new-audio setting (flag bit 2): SOND, AUDO and AGRP go to the audio
    // engine instead of the legacy sound system.
    bool newAudio = false;
    std::vector<std::pair<std::string, std::string>> constants;  // {name, value text}
};

struct ObjectEvent {
    int32_t type = 0;
    int32_t subtype = 0;
    int32_t code = -1;  // code index in the event's action record
};

struct ObjectPhysics {  // written for v >= 6 (friction, awake, kinematic for v >= 9)
    bool enabled = false, sensor = false;
    int32_t shape = 0;
    float density = 0, restitution = 0;
    int32_t group = 0;
    float linearDamping = 0, angularDamping = 0;
    float friction = 0.2f;
    bool awake = true, kinematic = false;
    std::vector<std::pair<float, float>> points;
};

struct GameObject {
    std::string name;
    int32_t sprite = -1;
    bool visible = true, solid = false, persistent = false;
    int32_t depth = 0;
    int32_t parent = -1;
    int32_t mask = -1;
    ObjectPhysics physics;
    std::vector<ObjectEvent> events;  // grouped by type in the file, in this order within a type
};

struct RoomBackground {
    bool visible = false, foreground = false;
    int32_t background = -1;
    int32_t x = 0, y = 0;
    bool tileH = true, tileV = true;
    int32_t speedH = 0, speedV = 0;
    bool stretch = false;
};

struct RoomView {
    bool visible = false;
    int32_t viewX = 0, viewY = 0, viewW = 640, viewH = 480;
    int32_t portX = 0, portY = 0, portW = 640, portH = 480;
    int32_t borderH = 32, borderV = 32;
    int32_t speedH = -1, speedV = -1;
    int32_t follow = -1;
};

struct RoomInstance {
    int32_t x = 0, y = 0;
    int32_t object = -1;
    int32_t id = 0;
    int32_t creationCode = -1;
    float scaleX = 1, scaleY = 1;
    uint32_t colour = 0xFFFFFFFF;  // alpha in the top byte, blend colour below
    float angle = 0;
    int32_t preCreateCode = -1;
};

struct RoomTile {
    int32_t x = 0, y = 0, background = -1;
    int32_t left = 0, top = 0, width = 0, height = 0;
    int32_t depth = 0, id = 0;
    float scaleX = 1, scaleY = 1;
    uint32_t colour = 0xFFFFFFFF;
};

// Layer section of a room (room format 2 and up).
struct RoomLayerTile {
    int32_t x = 0, y = 0, sprite = -1;
    int32_t left = 0, top = 0, width = 0, height = 0;
    int32_t depth = 0, id = 0;
    float scaleX = 1, scaleY = 1;
    uint32_t colour = 0xFFFFFFFF;
};

struct RoomLayerSprite {
    std::string name;  // empty: none
    int32_t sprite = -1;
    int32_t x = 0, y = 0;
    float scaleX = 1, scaleY = 1;
    uint32_t colour = 0xFFFFFFFF;
    float imageSpeed = 1;
    int32_t speedType = 0;
    float imageIndex = 0, angle = 0;
};

struct RoomLayer {
    std::string name;  // empty: none
    int32_t id = 0;
    int32_t type = 0;  // 1 background, 2 instances, 3 assets, 4 tilemap; others carry no elements
    int32_t depth = 0;
    float x = 0, y = 0, hspeed = 0, vspeed = 0;
    bool visible = true;
    // Type 1.
    bool bgVisible = true, bgForeground = false;
    int32_t bgSprite = -1;
    bool bgHTiled = false, bgVTiled = false, bgStretch = false;
    uint32_t bgColour = 0xFFFFFFFF;  // alpha in the top byte
    float bgImageIndex = 0, bgImageSpeed = 1;
    int32_t bgSpeedType = 0;
    // Type 2.
    std::vector<int32_t> instances;
    // Type 3 (tiles first, then sprites).
    std::vector<RoomLayerTile> tiles;
    std::vector<RoomLayerSprite> sprites;
    // Type 4: width x height cells, row by row.
    int32_t tileSet = -1, tilemapWidth = 0, tilemapHeight = 0;
    std::vector<uint32_t> cells;
};

// A timeline: moments in the order given (the file keeps it), each a step and
// the code index of its one action (-1: an action list without actions).
struct GameTimeline {
    std::string name;
    std::vector<std::pair<int32_t, int32_t>> moments;  // {step, code index}
};

// A path: control points {x, y, speed} with its kind (1 smooth, else
// straight), closed flag and precision.
struct GamePathPoint {
    float x = 0, y = 0, speed = 100;
};
struct GamePath {
    std::string name;
    int32_t kind = 0;
    bool closed = false;
    int32_t precision = 4;
    std::vector<GamePathPoint> points;
};

struct GameRoom {
    std::string name;
    std::string caption;
    int32_t width = 640, height = 480, speed = 30;
    bool persistent = false;
    uint32_t colour = 0xC0C0C0;
    bool showColour = true;
    int32_t creationCode = -1;
    bool viewsEnabled = false, clearViewBackground = false, clearDisplay = true;
    uint16_t format = 0;  // room format (flags bits 16-31); 2 and up carry the layer section
    std::vector<RoomBackground> backgrounds;
    std::vector<RoomView> views;
    std::vector<RoomInstance> instances;
    std::vector<RoomTile> tiles;
    std::vector<RoomLayer> layers;  // written when format >= 2
    bool physics = false;  // v >= 6
    float gravityX = 0, gravityY = 0, pixelsToMetres = 0;
};

// Texture pages and where images lie on them (TPAG records, 16-bit fields).
struct GamePageEntry {
    int16_t x = 0, y = 0, width = 0, height = 0;           // source rectangle on the texture
    int16_t xOffset = 0, yOffset = 0;                      // target offset inside the original image
    int16_t cropWidth = 0, cropHeight = 0;                 // target size
    int16_t originalWidth = 0, originalHeight = 0;
    int16_t texture = 0;                                   // TXTR index
};

struct GameSprite {
    std::string name;
    int32_t width = 0, height = 0;
    int32_t bboxLeft = 0, bboxRight = 0, bboxBottom = 0, bboxTop = 0;
    bool transparent = true, smooth = false, preload = true;
    int32_t bboxMode = 0;
    int32_t collisionKind = 0;  // 1 precise, 2 rotated rectangle
    int32_t xOrigin = 0, yOrigin = 0;
    std::vector<int32_t> frames;  // page entry index per frame; -1 writes offset 0
    // Masks, width x height bytes each (non-zero collides); written packed.
    std::vector<std::vector<uint8_t>> masks;
    // -1: a plain entry; 0, 1, 2 (or any other value): an extended entry of that kind.
    int32_t extendedKind = -1;
    float speed = 30.0f;  // extended entries of newer data
    int32_t speedType = 0;
    // Kind 2: the skeleton block. Its JSON and atlas texts, written
    // scrambled, and its one page: image bytes as given, or else pixels
    // (0xAABBGGRR words, rows from the top) written as a PNG.
    std::string skeletonJson, skeletonAtlas;
    int32_t skeletonPageWidth = 0, skeletonPageHeight = 0;
    std::vector<uint32_t> skeletonPage;
    std::vector<uint8_t> skeletonPageData;
    // Kind 1: the block's version word (from 8 followed by the page entries
    // the vector data names by index, as TPAG indices) and the vector data
    // itself (buildVectorData, datafile/vector_data.h), written as given.
    uint32_t vectorBlockVersion = 1;
    std::vector<int32_t> vectorPageEntries;
    std::vector<uint8_t> vectorData;
};

struct GameBackground {
    std::string name;
    bool transparent = false, smooth = false, preload = true;
    int32_t pageEntry = -1;  // -1 writes offset 0 (no image)
    int32_t tilesetVersion = 0;  // newer data reads the tile-set fields from version 2
    int32_t tileWidth = 0, tileHeight = 0, borderX = 0, borderY = 0, columns = 0;
    int32_t framesPerTile = 0, tileCount = 0;
    int64_t frameTime = 0;
    std::vector<uint32_t> tileIds;  // tileCount x framesPerTile
};

struct GameGlyph {
    int16_t code = 0, x = 0, y = 0, width = 0, height = 0, advance = 0, offset = 0;
    std::vector<std::pair<int16_t, int16_t>> kerning;
};

struct GameFont {
    std::string name, displayName;
    int32_t size = 12;
    bool bold = false, italic = false;
    int32_t first = 32, last = 127;
    int32_t charset = 0, antialias = 0;  // stored when non-zero (antialias level + 1 in the file)
    int32_t pageEntry = -1;
    float scaleX = 1.0f, scaleY = 1.0f;
    std::vector<GameGlyph> glyphs;
};

// Extension packages (EXTN): a package names files, each file a native
// library with its functions and initialisation and finalisation function
// names. Empty texts are written as offset 0.
struct ExtensionFunction {
    std::string name;          // the name game code calls
    int32_t id = 0;            // extension id (function id 500000 + id)
    int32_t kind = 12;         // 12 selects call type 0
    int32_t returnType = 2;    // 1 string, 2 real
    std::string externalName;  // the library symbol
    std::vector<int32_t> argTypes;  // 1 string, 2 real; all of them are written
};
struct ExtensionFile {
    std::string fileName;  // the native library
    std::string finalName, initName;
    int32_t kind = 1;
    std::vector<ExtensionFunction> functions;
    // Test data only: function slots written as offset 0.
    std::vector<size_t> zeroFunctionOffsets;
};
struct GameExtension {
    std::string name;
    std::string text2, text3;
    std::vector<std::optional<ExtensionFile>> files;  // none: offset 0
};

// A sound (SOND entry), read by both sound systems. The audio engine takes
// kind as its storage kind (0 or 101 WAV data decoded when prepared, 100
// streamed from fileName, 102 Ogg kept compressed and streamed, 103 Ogg
// decoded whole when prepared) and group as the sound's audio group; the
// legacy system takes kind as its own code (0 sound effect, 1 music, ...)
// and a non-zero group as preload.
struct GameSound {
    std::string name;
    int32_t kind = 101;
    std::string extension;  // empty: offset 0
    std::string fileName;   // empty: offset 0
    int32_t effects = 0;
    float volume = 1.0f;
    float pan = 0.0f;
    int32_t group = 0;
    // Index of the sound's AUDO entry: in the game file for group 0, in
    // "audiogroup<group>.dat" otherwise (see addAudio); -1 writes an index
    // that names no entry.
    int32_t audio = -1;
};

// A shader (SHDR entry): its kind and source texts by slot (0 and 1 the
// GLSL ES vertex and fragment texts, 2 and 3 the desktop GLSL pair, 4 to 7
// the other targets'; empty slots are written as offset 0) and the vertex
// attribute names the engine binds.
struct GameShader {
    std::string name;
    int32_t type = 1;
    std::array<std::string, 8> sources;
    std::vector<std::string> attributes;
};

}  // namespace datafile
