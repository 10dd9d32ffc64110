// Writes the seed corpora of the game, image and text fuzz targets:
//   make_fuzz_seeds TESTS_DATA_DIR OUT_DIR
// OUT_DIR/game: small games whose code draws, creates and destroys
// instances, runs alarms, timelines, scripts and data structures;
// OUT_DIR/image_decode: GIFs (the PNG and JPEG test images serve as they
// are); OUT_DIR/text_readers: one text per reader, the reader's number first (see
// fuzz/text_readers_fuzz.cpp), JSON from the parser test suite among them;
// OUT_DIR/vector_data: vector sprite data of each format version with every
// kind of fill and bitmap, the mode byte first (see fuzz/vector_data_fuzz.cpp).
#include <gif_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "datafile/vector_data.h"
#include "value/abi/function_registry.h"
#include "value/ds/builtins/ds_builtins.h"
#include "value/rvalue.h"

namespace {

namespace fs = std::filesystem;
using namespace datafile;

// Builds small inputs in memory and saves each as one file, in one directory per fuzz target. The
// games are assembled from instruction text made by I, D, S, Var, Call and CallInto and packed by
// GameDataWriter, while Gif encodes pictures through giflib. Vector data starts from VectorShapes,
// which VectorSeeds then varies for each format version. The data structure texts come from the
// real built-ins, so InitDataStructureFunctions has to run before the first DsCall. The main
// function creates the directories first, because Write only opens files.
void Write(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::printf("%s (%zu bytes)\n", path.c_str(), bytes.size());
}

void Write(const fs::path& path, const std::string& text)
{
    // Copies by length, so zero bytes inside the text reach the file.
    Write(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Argument pushes for Call: a whole number, a real, a text.
std::string I(int v) { return "push.i " + std::to_string(v) + "\nconv.i.v\n"; }
// std::to_string writes six decimals, so 0.5 is pushed as 0.500000.
std::string D(double v) { return "push.d " + std::to_string(v) + "\nconv.d.v\n"; }
// The text goes between the quotes as it is, without escaping, so it should hold no quote or line
// break.
std::string S(const std::string& v) { return "push.s \"" + v + "\"\nconv.s.v\n"; }
// Needs no conversion, unlike the constants above, which are turned into variables after the push.
std::string Var(const std::string& v) { return "push.v " + v + "\n"; }

// A call of a built-in or script whose result is dropped; the first argument lies on top.
std::string Call(const std::string& name, std::initializer_list<std::string> args)
{
    std::string code;
    // Walks the arguments backwards: for {I(1), I(2)} the code pushes 2 and then 1.
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) code += *it;
    return code + "call.i " + name + "(argc=" + std::to_string(args.size()) + ")\npopz.v\n";
}
// The same, keeping the result in a variable.
std::string CallInto(const std::string& target, const std::string& name, std::initializer_list<std::string> args)
{
    std::string code;
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) code += *it;
    // Differs from Call only in the last instruction, which pops the result into target instead of
    // discarding it.
    return code + "call.i " + name + "(argc=" + std::to_string(args.size()) + ")\npop.v.v " + target + "\n";
}

std::vector<uint32_t> Fill(int w, int h, uint32_t colour) { return std::vector<uint32_t>(size_t(w) * h, colour); }

// Sprites, a background, a font and objects whose events draw and act.
std::vector<uint8_t> DrawingGame(bool layers)
{
    GameDataWriter w;
    w.header().displayName = "Fuzz";
    w.header().windowWidth = 160;
    w.header().windowHeight = 120;
    // The only difference between the two drawing seeds is this major version.
    if (layers) w.header().runtimeMajor = 2;
    GameSprite spr;
    spr.name = "spr_box";
    spr.width = spr.height = 8;
    spr.xOrigin = spr.yOrigin = 4;
    spr.frames = {w.addImage(8, 8, Fill(8, 8, 0xFF2040C0u)), w.addImage(8, 8, Fill(8, 8, 0x8040C020u))};
    // One 8 x 8 mask with every pixel set, next to two frames.
    spr.masks = {std::vector<uint8_t>(64, 1)};
    spr.collisionKind = 1;
    const int sprite = w.addSprite(spr);
    GameBackground bg;
    bg.name = "bg_tiles";
    bg.pageEntry = w.addImage(16, 16, Fill(16, 16, 0xFF808080u));
    const int background = w.addBackground(bg);
    w.addFont(w.renderTrueTypeFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "fnt_main", 8, 32, 90));

    // Sets the counter that Step raises, starts alarm 0, and makes the list that Destroy frees.
    // The list must be stored before ds_list_add pushes it.
    const int create = w.addCode("qnl_Object_obj_mover_Create_0",
                                 I(0) + "pop.v.v self.n\n" + I(2) + "pop.v.v self.hspeed\n" +
                                     Call("alarm_set", {I(0), I(2)}) + CallInto("self.list", "ds_list_create", {}) +
                                     Call("ds_list_add", {Var("self.list"), I(7)}) + "exit.i\n");
    // Raises n first, so the string grows with every step ("ab", then "abab") and scr_twice
    // receives the new count. The literal 1 in instance_create stands for obj_child, the second
    // object added below.
    const int step = w.addCode("qnl_Object_obj_mover_Step_0",
                               Var("self.n") + "push.i 1\nadd.i.v\npop.v.v self.n\n" +
                                   Call("instance_create", {D(20.5), D(30), I(1)}) +
                                   Call("motion_add", {I(45), D(0.5)}) +
                                   CallInto("self.s", "string_repeat", {S("ab"), Var("self.n")}) +
                                   CallInto("self.t", "scr_twice", {Var("self.n")}) + "exit.i\n");
    const int alarm = w.addCode("qnl_Object_obj_mover_Alarm_0", Call("instance_destroy", {}) + "exit.i\n");
    // Resource numbers are written as 0 because the game holds one sprite, one background and one
    // font. Alpha is lowered for the circle and put back to 1 before the drawing that follows.
    const int draw = w.addCode(
        "qnl_Object_obj_mover_Draw_0",
        Call("draw_self", {}) + Call("draw_set_colour", {I(0x00FF00)}) + Call("draw_rectangle", {I(2), I(2), I(30), I(20), I(0)}) +
            Call("draw_set_alpha", {D(0.5)}) + Call("draw_circle", {I(40), I(40), I(9), I(1)}) +
            Call("draw_set_alpha", {I(1)}) + Call("draw_line_width", {I(0), I(0), I(50), I(60), I(3)}) +
            Call("draw_set_font", {I(0)}) + Call("draw_text", {I(5), I(60), S("Hello#World")}) +
            Call("draw_text_ext_transformed", {I(5), I(80), S("wrap me please"), I(-1), I(40), D(1.5), I(1), I(30)}) +
            Call("draw_sprite_ext", {I(0), I(1), I(80), I(40), D(2), D(-1), I(33), I(0xFFFFFF), D(0.7)}) +
            Call("draw_sprite_tiled", {I(0), I(0), I(3), I(3)}) +
            Call("draw_background_stretched", {I(0), I(100), I(10), I(40), I(30)}) +
            Call("draw_healthbar", {I(100), I(90), I(150), I(100), I(60), I(0), I(0xFF), I(0xFF00), I(0), I(1), I(1)}) +
            "exit.i\n");
    // Makes, fills, draws and frees a surface within one event, so none is left over. The target
    // is reset before the surface is drawn, as it cannot be its own source.
    const int gui = w.addCode("qnl_Object_obj_mover_Draw_64",
                              CallInto("self.surf", "surface_create", {I(32), I(32)}) +
                                  Call("surface_set_target", {Var("self.surf")}) + Call("draw_clear", {I(0xFF)}) +
                                  Call("surface_reset_target", {}) +
                                  Call("draw_surface", {Var("self.surf"), I(120), I(80)}) +
                                  Call("surface_free", {Var("self.surf")}) + "exit.i\n");
    const int destroy = w.addCode("qnl_Object_obj_mover_Destroy_0",
                                  Call("ds_list_destroy", {Var("self.list")}) + "exit.i\n");
    // Returns twice its one argument; Step calls it by the name registered on the next line.
    const int twice = w.addCode("qnl_Script_scr_twice", ".args 1\npush.v arg.0\npush.i 2\nmul.i.v\nret.v\n");
    w.addScript("scr_twice", twice);
    const int init = w.addCode("qnl_Global_Init", I(3) + "pop.v.v global.level\nexit.i\n");
    w.addGlobalInit(init);
    const int roomCode = w.addCode("qnl_RoomCC_room_first_Create",
                                   Call("show_debug_message", {S("room start")}) + "exit.i\n");
    const int moment = w.addCode("qnl_Timeline_tl_main_0", Call("show_debug_message", {S("moment")}) + "exit.i\n");
    GameTimeline tl;
    tl.name = "tl_main";
    tl.moments = {{1, moment}};
    w.addTimeline(tl);

    GameObject mover;
    mover.name = "obj_mover";
    mover.sprite = sprite;
    // Each entry gives the event type, its subtype and the code that runs, matching the names
    // above: type 8 is Draw, and its subtype 64 is the separate GUI pass.
    mover.events = {{0, 0, create}, {1, 0, destroy}, {2, 0, alarm}, {3, 0, step}, {8, 0, draw}, {8, 64, gui}};
    const int m = w.addObject(mover);
    GameObject child;
    child.name = "obj_child";
    // Needs the number addObject returned, so the parent is added first. The child lists no events
    // of its own.
    child.parent = m;
    child.sprite = sprite;
    w.addObject(child);

    GameRoom room;
    room.name = "room_first";
    room.width = 160;
    room.height = 120;
    room.speed = 60;
    room.creationCode = roomCode;
    RoomInstance a;
    a.object = m;
    a.id = 100001;
    a.x = 30;
    a.y = 40;
    // Copies every field, so b keeps y = 40 and differs only in what is set below; its id has to
    // change because instance ids identify instances.
    RoomInstance b = a;
    b.object = 1;
    b.id = 100002;
    b.x = 60;
    b.angle = 30;
    b.scaleX = 2;
    room.instances = {a, b};
    RoomBackground back;
    back.visible = true;
    back.background = background;
    room.backgrounds = {back};
    RoomTile tile;
    tile.background = background;
    tile.width = tile.height = 8;
    tile.x = 100;
    tile.y = 100;
    tile.id = 10000001;
    room.tiles = {tile};
    RoomView view;
    view.visible = true;
    view.viewW = view.portW = 160;
    view.viewH = view.portH = 120;
    // Follows obj_mover, which moves because Create sets hspeed to 2.
    view.follow = m;
    room.views = {view};
    room.viewsEnabled = true;
    w.addRoom(room);
    GameRoom second;
    // An otherwise default room, so the game also holds one without instances.
    second.name = "room_second";
    w.addRoom(second);
    return w.build();
}

// Code that exercises the interpreter: strings, arrays, with-blocks, maths.
std::vector<uint8_t> CodeGame()
{
    GameDataWriter w;
    // The opening lines store 5 in a[3] and read it back into b: the value is pushed before the
    // index, and the brackets take the index from the stack. The map must hold its key before
    // json_encode turns it into text. String positions count from 1, so string_char_at of "abc" at
    // 2 is "b".
    const int create = w.addCode(
        "qnl_Object_obj_code_Create_0",
        I(5) + "push.i 3\npop.v.i self.a[]\n" + "push.i 3\npush.v self.a[]\npop.v.v self.b\n" +
            CallInto("self.c", "string_copy", {S("fuzzing"), I(2), I(3)}) +
            CallInto("self.d", "string_format", {D(3.14159), I(4), I(2)}) +
            CallInto("self.e", "real", {S("12.5")}) + CallInto("self.f", "floor", {D(-2.5)}) +
            CallInto("self.g", "ds_map_create", {}) + Call("ds_map_add", {Var("self.g"), S("k"), I(1)}) +
            CallInto("self.h", "json_encode", {Var("self.g")}) + CallInto("self.m", "irandom_range", {I(1), I(9)}) +
            CallInto("self.p", "point_direction", {I(0), I(0), I(3), I(4)}) +
            CallInto("self.q", "string_char_at", {S("abc"), I(2)}) +
            "pushi.e -3\npushenv wend\n" + I(1) + "pop.v.v self.w\nwend:\npopenv wend\n" + "exit.i\n");
    GameObject o;
    o.name = "obj_code";
    o.events = {{0, 0, create}};
    const int obj = w.addObject(o);
    GameRoom room;
    room.name = "room_code";
    RoomInstance i;
    i.object = obj;
    i.id = 100001;
    room.instances = {i};
    w.addRoom(room);
    return w.build();
}

// Output callback for giflib: UserData is the vector given to EGifOpen. Returning the full length
// reports that everything was written; a smaller number would count as an error.
int AppendToVector(GifFileType* gif, const GifByteType* data, int length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

std::vector<uint8_t> Gif(int w, int h, bool interlace, int transparent, bool local)
{
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, AppendToVector, &error);
    // Selects GIF89a, the version that has the graphics control extension used for transparency.
    EGifSetGifVersion(gif, true);
    // Four entries because giflib accepts only colour maps whose size is a power of two.
    const GifColorType colours[4] = {{10, 20, 30}, {200, 0, 0}, {0, 200, 0}, {0, 0, 200}};
    ColorMapObject* global = GifMakeMapObject(4, colours);
    ColorMapObject* map = local ? GifMakeMapObject(4, colours) : nullptr;
    EGifPutScreenDesc(gif, w, h, 8, 0, global);
    // A negative index means no transparent colour, and the extension is left out altogether.
    if (transparent >= 0) {
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, transparent};
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        // Has to come before the image descriptor, because a graphics control block applies to the
        // image after it.
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    }
    EGifPutImageDesc(gif, 0, 0, w, h, interlace, map);
    std::vector<GifPixelType> row(w);
    for (int y = 0; y < h; ++y) {
        // Diagonal stripes that use all four colours and stay inside the map.
        for (int x = 0; x < w; ++x) row[x] = static_cast<GifPixelType>((x + y) % 4);
        EGifPutLine(gif, row.data(), w);
    }
    // Closing writes the trailer through the callback, so out is complete only after this, and it
    // frees gif. The colour maps made here were copied by the library and are still ours to free.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(global);
    if (map != nullptr) GifFreeMapObject(map);
    return out;
}

RValue DsCall(const char* name, std::initializer_list<RValue> args)
{
    RValue result = RValue_Real(0);
    int id = -1;
    // An unknown name is reported and gives the real 0, so seed making goes on.
    if (!Function_Find(name, &id)) {
        std::fprintf(stderr, "no built-in %s\n", name);
        return result;
    }
    // Gives the routine an array it can index; the values stay the caller's to drop.
    std::vector<RValue> argv(args);
    the_functions[id].routine(result, nullptr, nullptr, static_cast<int>(argv.size()), argv.data());
    return result;
}

void DsDrop(RValue v)
{
    // Plain numbers own nothing, so only values that need it are freed.
    if (RValue_NeedsFree(v)) RValue_Free(&v);
}

std::string Slurp(const fs::path& path)
{
    // Binary mode keeps every byte as it is; a file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// A shape of two subshapes (solid and gradient fills, lines, fringes from
// version 5 and 6), placed twice with a clip layer, over two frames.
VectorData VectorShapes(uint32_t version)
{
    VectorData v;
    v.version = version;
    v.versionWord = true;
    VectorItem& shape = v.addShape(1);
    VectorSubShape& a = shape.subshapes.emplace_back();
    a.fillStyles = {VectorFill::solid(0xFF0000FFu),
                    VectorFill::gradient(0, {{0, 0xFF00FF00u}, {128, 0x80FF0000u}, {255, 0xFFFFFFFFu}}),
                    VectorFill::gradient(1, {{10, 0xFF000000u}, {200, 0x00FFFFFFu}}, {0.01f, 0, 100, 0, 0.01f, 100})};
    a.lineColours = {0xFF00FFFFu};
    VectorGroup g = VectorGroup::rectangle(1, 0, 0, 400, 300);
    g.lineStyle = 0;
    // Corners as x, y pairs: a strip 400 wide and 20 high. The triangles below index these four
    // corners and share the diagonal from 0 to 2.
    g.lineVertices = {0, 0, 400, 0, 400, 20, 0, 20};
    g.lineTriangles = {0, 1, 2, 0, 2, 3};
    // Pairs of corner numbers that go round the rectangle and close it with 3, 0. The offsets hold
    // one x, y pair per corner, each pointing 10 units outwards.
    g.fillFringeEdges = {0, 1, 1, 2, 2, 3, 3, 0};
    g.fillFringeOffsets = {-10, -10, 10, -10, 10, 10, -10, 10};
    g.lineFringeEdges = {0, 1};
    g.lineFringeOffsets = {0, -10, 0, -10, 0, 10, 0, 10};
    a.groups = {g, VectorGroup::rectangle(2, 100, 100, 200, 200)};
    // Adding a subshape can move the earlier ones in memory, so the reference a is finished with
    // before this line.
    VectorSubShape& b = shape.subshapes.emplace_back();
    b.fillStyles = {VectorFill::solid(0x80808080u)};
    b.groups = {VectorGroup::rectangle(0, -100, -100, 0, 0)};
    VectorObject clip = VectorObject::place(0, 1, {1, 0, 20, 0, 1, 20});
    // Lies beyond the second placement's 2, so that object falls within the clip's range.
    clip.clipDepth = 3;
    VectorObject inside = VectorObject::place(0, 2, {0.5f, 0.2f, 0, -0.2f, 0.5f, 40});
    inside.colourMultiply = {128, 256, 256, 200};
    inside.colourAdd = {10, -20, 30, 0};
    v.addFrame({clip, inside}, {0, 400, 0, 300});
    v.addFrame({VectorObject::place(0, 5)}, {-100, 400, -100, 300});
    v.setBounds(-5, 20, -5, 15);
    return v;
}

// One byte of mode (bit 0 data file, bit 1 precise, bits 2-7 page entries), then the data.
void WriteVectorSeed(const fs::path& path, uint8_t mode, const VectorData& v)
{
    // The mode byte tells the fuzz target how to load what follows; it is not part of the vector
    // data.
    std::vector<uint8_t> bytes{mode};
    const std::vector<uint8_t> data = buildVectorData(v);
    bytes.insert(bytes.end(), data.begin(), data.end());
    Write(path, bytes);
}

void VectorSeeds(const fs::path& data, const fs::path& out)
{
    // Version 4, a file sprite with masks.
    VectorData plain = VectorShapes(4);
    plain.versionWord = false;
    plain.maskWidth = 25;
    plain.maskHeight = 20;
    // One byte per mask pixel, so the size has to agree with maskWidth and maskHeight: 25 * 20 =
    // 500.
    std::vector<uint8_t> mask(25 * 20, 0);
    // Runs of seven equal bytes, alternating between set and clear, start and stop in the middle
    // of mask rows.
    for (size_t i = 40; i < 300; ++i) mask[i] = (i / 7) % 2;
    plain.addMask(mask);
    plain.addMask(std::vector<uint8_t>(25 * 20, 1));
    WriteVectorSeed(out / "v4_masks", 0, plain);
    WriteVectorSeed(out / "v5_data_file", 1, VectorShapes(5));

    // Version 6 with bitmaps of every decoded format and bitmap fills.
    VectorData bitmaps = VectorShapes(6);
    const std::string jpeg = Slurp(data / "jpeg" / "testorig.jpg");
    // Splits the JPEG after 200 bytes: the head becomes the shared tables and the tail bitmap 10,
    // so that bitmap makes a whole stream only together with the tables. The file has to be longer
    // than that.
    bitmaps.jpegTables.assign(jpeg.begin(), jpeg.begin() + 200);
    bitmaps.addBitmap(10, 0, 0, 0).data1.assign(jpeg.begin() + 200, jpeg.end());
    bitmaps.addBitmap(11, 1, 0, 0).data1.assign(jpeg.begin(), jpeg.end());
    // The reference is used up before the next addBitmap, which may move the items.
    VectorItem& withAlpha = bitmaps.addBitmap(12, 2, 0, 0);
    withAlpha.data1.assign(jpeg.begin(), jpeg.end());
    // One alpha byte for each pixel of the 227 x 149 JPEG, 33823 in all; the values wrap round
    // after 255.
    std::vector<uint8_t> alpha(227 * 149);
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<uint8_t>(i);
    uLongf packed = compressBound(alpha.size());
    // Sized for the worst case first, then cut to the length compress reports, so no spare bytes
    // follow the stream.
    withAlpha.data2.resize(packed);
    compress(withAlpha.data2.data(), &packed, alpha.data(), alpha.size());
    withAlpha.data2.resize(packed);
    const std::string png = Slurp(data / "png" / "pngsuite" / "basn6a08.png");
    bitmaps.addBitmap(13, 3, 0, 0).data1.assign(png.begin(), png.end());
    bitmaps.addBitmap(14, 4, 0, 0).data1 = Gif(5, 3, false, -1, false);
    VectorItem& palette = bitmaps.addBitmap(15, 5, 3, 2);
    // Palette indices for a 3 x 2 picture, each row padded to four bytes: 0 1 2 and 2 1 0, both
    // followed by a 0. data3 holds three colours of four bytes.
    palette.data1 = {0, 1, 2, 0, 2, 1, 0, 0};
    palette.data3 = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 128};
    VectorItem& raw = bitmaps.addBitmap(16, 9, 2, 2);
    // Four bytes for each of the 2 x 2 pixels.
    raw.data1.assign(16, 0x7F);
    // Item 0 is still the shape from VectorShapes here; the bitmaps were added behind it.
    VectorSubShape& fills = bitmaps.items[0].subshapes[1];
    fills.fillStyles.push_back(VectorFill::bitmap(13, 1, {20, 0, 0, 0, 20, 0}));
    // No bitmap has the id 99, which covers a fill whose picture cannot be found.
    fills.fillStyles.push_back(VectorFill::bitmap(99, 0));
    fills.groups.push_back(VectorGroup::rectangle(1, 0, 0, 640, 640));
    fills.groups.push_back(VectorGroup::rectangle(2, 0, 0, 64, 64));
    // Bitmaps before the shape that fills with them.
    std::rotate(bitmaps.items.begin(), bitmaps.items.begin() + 1, bitmaps.items.end());
    // The rotation moved the shape from index 0 to the end, behind the seven bitmaps, so every
    // placement has to point at index 7 now.
    for (VectorFrame& f : bitmaps.frames)
        for (VectorObject& o : f.objects) o.itemIndex = static_cast<uint32_t>(bitmaps.items.size() - 1);
    WriteVectorSeed(out / "v6_bitmaps", 0, bitmaps);

    // Version 8: page entries instead of image data, from the data file, precise.
    VectorData pages = VectorShapes(8);
    // Gives the first gradient page entry 1, and the bitmap below takes entry 0; both lie within
    // the two entries that the mode byte announces.
    pages.items[0].subshapes[0].fillStyles[1].pageEntry = 1;
    pages.addBitmap(20, 1, 16, 16).pageEntry = 0;
    pages.maskWidth = 4;
    pages.maskHeight = 4;
    pages.addMask(std::vector<uint8_t>(16, 1));
    // The mode is 1 + 2 + 8 = 11: data file, precise, and a page entry count of 2 from bit 2
    // upwards.
    WriteVectorSeed(out / "v8_page_entries", 1 | 2 | (2 << 2), pages);
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_fuzz_seeds TESTS_DATA_DIR OUT_DIR\n");
        return 2;
    }
    const fs::path data = argv[1], out = argv[2];
    // Makes missing parents as well, so OUT_DIR itself need not exist.
    for (const char* sub : {"game", "image_decode", "text_readers", "vector_data"}) fs::create_directories(out / sub);
    VectorSeeds(data, out / "vector_data");

    Write(out / "game" / "drawing.ios", DrawingGame(false));
    Write(out / "game" / "drawing_layers.ios", DrawingGame(true));
    Write(out / "game" / "code.ios", CodeGame());

    Write(out / "image_decode" / "plain.gif", Gif(5, 3, false, -1, false));
    // Eleven rows are enough for all four interlace passes to hold at least one.
    Write(out / "image_decode" / "interlaced_transparent.gif", Gif(9, 11, true, 2, false));
    Write(out / "image_decode" / "local_map.gif", Gif(4, 4, false, -1, true));

    // Texts: the reader's number, the small number, the text.
    auto text = [&](const std::string& name, int reader, int small, const std::string& body) {
        // Built as a std::string because either leading byte may be zero, which would end a C
        // string.
        std::string bytes;
        bytes += static_cast<char>(reader);
        bytes += static_cast<char>(small);
        Write(out / "text_readers" / name, bytes + body);
    };
    // What ds_*_write writes for small structures holding 1 and "a" (the
    // grid 2 x 1, the map {"k": 1, "a": "a"}).
    InitDataStructureFunctions();
    // The position in this list is also the reader number passed to text, so the order must match
    // the readers' numbering.
    const char* kinds[] = {"list", "map", "grid", "queue", "stack", "priority"};
    for (int kind = 0; kind < 6; ++kind) {
        const std::string k = kinds[kind];
        RValue id = k == "grid" ? DsCall(("ds_" + k + "_create").c_str(), {RValue_Real(2), RValue_Real(1)})
                                : DsCall(("ds_" + k + "_create").c_str(), {});
        // Shared by the calls below and dropped once at the end of the round; the map uses "a" as
        // both key and value.
        RValue one = RValue_Real(1), a = RValue_String("a"), key = RValue_String("k");
        if (k == "list") {
            DsDrop(DsCall("ds_list_add", {id, one, a}));
        } else if (k == "map") {
            DsDrop(DsCall("ds_map_add", {id, key, one}));
            DsDrop(DsCall("ds_map_add", {id, a, a}));
        } else if (k == "grid") {
            DsDrop(DsCall("ds_grid_set", {id, RValue_Real(0), RValue_Real(0), one}));
            DsDrop(DsCall("ds_grid_set", {id, RValue_Real(1), RValue_Real(0), a}));
        } else if (k == "priority") {
            // Takes the value first and its priority second, so "a" is stored with priority 1.
            DsDrop(DsCall("ds_priority_add", {id, a, one}));
        } else if (k == "queue") {
            DsDrop(DsCall("ds_queue_enqueue", {id, one, a}));
        } else {
            DsDrop(DsCall("ds_stack_push", {id, one, a}));
        }
        // Read back as written, and with the legacy flag.
        RValue written = DsCall(("ds_" + k + "_write").c_str(), {id});
        const char* t = RValue_StringText(written);
        // t belongs to written, so both texts are saved before written is dropped.
        text("ds_" + k, kind, 2, t != nullptr ? t : "");
        text("ds_" + k + "_legacy", kind, 0x80 | 2, t != nullptr ? t : "");
        DsDrop(written);
        DsDrop(one);
        DsDrop(a);
        DsDrop(key);
    }
    // Every sixth of the parser suite's short cases.
    std::vector<fs::path> suite;
    for (const auto& e : fs::directory_iterator(data / "json" / "test_parsing")) {
        const std::string name = e.path().filename().string();
        // The suite marks texts a parser must accept with y and those it must reject with n; the
        // ones left open, marked i, are passed over.
        if (e.file_size() <= 200 && (name[0] == 'y' || name[0] == 'n')) suite.push_back(e.path());
    }
    // Directory order is unspecified. Sorting makes every run pick the same cases, since the next
    // loop selects by position.
    std::sort(suite.begin(), suite.end());
    for (size_t i = 0; i < suite.size(); i += 6) text("json_" + suite[i].filename().string(), 6, 0, Slurp(suite[i]));
    text("json_nested", 6, 0, "{ \"a\": [ 1, 2.5, \"x\", { \"b\": null, \"c\": true } ], \"d\": { } }");
    const std::string ini = "[General]\nname=Player One\nscore = 1200\n; a comment\n[Audio]\nvolume=0.75\n"
                            "\"quoted key\"=\"quoted value\"\n";
    // Contents, section and key are separated by zero bytes. They are added as one-character
    // strings because a literal "\0" would append nothing.
    text("ini", 7, 3, ini + std::string(1, '\0') + "General" + std::string(1, '\0') + "score");
    // Asks for a section that the contents do not have.
    text("ini_missing", 7, 0, ini + std::string(1, '\0') + "Video" + std::string(1, '\0') + "width");
    text("base64", 8, 0, "SGVsbG8sIFdvcmxkIQ==");
    // Six characters with no '=' signs, so the length is not a multiple of four.
    text("base64_unpadded", 8, 0, "YWJjZA");
    // Covers a comma inside quotes, doubled quotes, empty fields and both kinds of line ending.
    text("csv", 9, 0, "a,b,c\n1,\"two, three\",4\n\"say \"\"hi\"\"\",,\r\n5,6,7\n");
    text("secure", 10, 0, "not a secure map");
    return 0;
}
