// Whole frames drawn by DrawRoom on the offscreen device, read back pixel by
// pixel: the room's colour, instances by depth and by layer, views through
// cameras into their ports, the GUI pass and the application surface.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "vm/builtin_vars/builtin_var_links.h"
#include "vm/compiled_code_record.h"
#include "value/abi/event_context.h"
#include "vm/script.h"
#include "value/abi/function_registry.h"
#include "world/pending_room.h"
#include "value/abi/runtime_error.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/surfaces.h"
#include "graphics/window_module.h"
#include "net/debugger/debug_io.h"
#include "net/debugger/debug_link.h"
#include "net/debugger/debug_read_commands.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_table.h"
#include "platform/input_state.h"
#include "room/camera/camera.h"
#include "room/camera/view_area.h"
#include "room/draw/application_surface.h"
#include "room/draw/room_draw.h"
#include "room/layers/layer.h"
#include "room/layers/layer_manager.h"
#include "room/room.h"
#include "room/room_table.h"
#include "builtins/action/action_builtins.h"
#include "runner/engine_wire.h"
#include "world/instance/instance.h"
#include "world/instance/room_instance_lists.h"
#include "world/object/event_lists.h"
#include "world/object/object.h"
#include "sprite/sprite_test_fixture.h"

namespace {

constexpr uint32_t kRoomColour = 0x404040;  // 0x00BBGGRR
constexpr uint32_t kRoomPixel = 0xFF404040u;

std::vector<std::string>& EventLog() {
    static std::vector<std::string> log;
    return log;
}

// The draw GUI event of obj_gui: a white 8 x 8 square at GUI (0, 0).
void GuiUnit(CInstance*, CInstance*) {
    EventLog().push_back("gui");
    DrawSetColour(0xFFFFFF);
    DrawSetAlpha(1.0f);
    DrawRectangle(0, 0, 7, 7, false);
}
// The draw GUI event of obj_guisprite: the blue sprite at a GUI position.
float g_GuiSpriteX = 0.0f, g_GuiSpriteY = 0.0f;
void GuiSpriteUnit(CInstance*, CInstance*) {
    Sprite_Data(2)->Draw(0, 0xFFFFFF, g_GuiSpriteX, g_GuiSpriteY, 1.0f, 1.0f, 0.0f, 1.0f);
}
void DrawBeginUnit(CInstance*, CInstance*) { EventLog().push_back("begin"); }
void DrawEndUnit(CInstance*, CInstance*) { EventLog().push_back("end"); }
void PreDrawUnit(CInstance*, CInstance*) { EventLog().push_back("pre"); }
// When set, the post-draw event leaves a render target pushed.
bool g_PushInPostDraw = false;
void PostDrawUnit(CInstance*, CInstance*) {
    EventLog().push_back("post");
    if (g_PushInPostDraw) GR_RenderTarget_Push();
}
void GuiBeginUnit(CInstance*, CInstance*) { EventLog().push_back("guibegin"); }
void GuiEndUnit(CInstance*, CInstance*) { EventLog().push_back("guiend"); }
// A camera script: names the camera it serves (event_object), and destroys
// that camera when asked to.
bool g_CameraScriptDestroys = false;
void CameraScriptUnit(CInstance*, CInstance*) {
    EventLog().push_back("camera " + std::to_string(g_CurrentEventContext.object));
    if (g_CameraScriptDestroys) g_CameraManager.DestroyCamera(g_CurrentEventContext.object);
}

// The draw event of obj_sleeper: action_sleep with its redraw switch on.
void SleeperUnit(CInstance* self, CInstance*) {
    EventLog().push_back("sleep");
    RValue args[2] = {{}, {}};
    args[0].kind = args[1].kind = KIND_REAL;
    args[0].val = 0;
    args[1].val = 1;
    RValue result{};
    F_ActionSleep(result, self, self, 2, args);
}

CompiledCodeEntry kUnits[] = {
    {"gui", reinterpret_cast<void (*)()>(&GuiUnit)},
    {"begin", reinterpret_cast<void (*)()>(&DrawBeginUnit)},
    {"end", reinterpret_cast<void (*)()>(&DrawEndUnit)},
    {"pre", reinterpret_cast<void (*)()>(&PreDrawUnit)},
    {"post", reinterpret_cast<void (*)()>(&PostDrawUnit)},
    {"guibegin", reinterpret_cast<void (*)()>(&GuiBeginUnit)},
    {"guiend", reinterpret_cast<void (*)()>(&GuiEndUnit)},
    {"camscript", reinterpret_cast<void (*)()>(&CameraScriptUnit)},
    {"sleeper", reinterpret_cast<void (*)()>(&SleeperUnit)},
    {"guisprite", reinterpret_cast<void (*)()>(&GuiSpriteUnit)},
};

// The 32-bit words written into a buffer so far.
std::vector<int32_t> Words(IBuffer* buffer) {
    std::vector<int32_t> out(static_cast<size_t>(buffer->m_Position / 4));
    std::memcpy(out.data(), buffer->m_pData, out.size() * 4);
    return out;
}

enum { kObjRed, kObjGreen, kObjBlue, kObjGui, kObjEvents, kObjSleeper, kObjGuiSprite };

class RoomDrawTest : public SpriteDeviceTest {
protected:
    void SetUp() override {
        SpriteDeviceTest::SetUp();
        // Wired as at start-up, so that deleted instances leave the collision
        // lists even when the test program runs every test in one process.
        Engine_Wire();
        // The context outlives each test: send every state so that none of
        // an earlier test's settings is left in OpenGL.
        GPUForceApplyState(&g_GPUState);
        EventLog().clear();
        g_SwitchHeadless = true;
        g_ErrorAborted = false;
        g_PendingRoomCode = ROOM_NONE;
        g_NewRuntime = false;
        g_CameraManager.Clear();
        g_DefaultCamera = -1;
        RoomDraw_InstallWindowHooks();
        WindowSetAppSurfaceEnabled(false);
        WindowSetKeepAspect(false);
        WindowSetColour(0x000000);

        datafile::GameDataWriter w;
        const uint32_t colours[3] = {kRed, kGreen, kBlue};
        for (int i = 0; i < 3; ++i) {
            datafile::GameSprite s;
            s.name = "spr" + std::to_string(i);
            s.width = s.height = 8;
            s.frames = {w.addImage(8, 8, Fill(8, 8, colours[i]))};
            w.addSprite(s);
        }
        const char* units[] = {"gui",       "begin",   "end",      "pre", "post", "guibegin", "guiend",
                               "camscript", "sleeper", "guisprite"};
        for (const char* u : units) w.addCode(u, "exit.i");
        w.addScript("scr_camera", 7);
        for (int i = 0; i < 3; ++i) {
            datafile::GameObject o;
            o.name = "obj" + std::to_string(i);
            o.sprite = i;
            w.addObject(o);
        }
        datafile::GameObject gui;
        gui.name = "obj_gui";
        gui.events = {{8, 64, 0}};
        w.addObject(gui);
        datafile::GameObject events;
        events.name = "obj_events";
        events.events = {{8, 64, 0}, {8, 72, 1}, {8, 73, 2}, {8, 74, 5}, {8, 75, 6}, {8, 76, 3}, {8, 77, 4}};
        w.addObject(events);
        datafile::GameObject sleeper;
        sleeper.name = "obj_sleeper";
        sleeper.events = {{8, 0, 8}};
        w.addObject(sleeper);
        datafile::GameObject guiSprite;
        guiSprite.name = "obj_guisprite";
        guiSprite.events = {{8, 64, 9}};
        w.addObject(guiSprite);

        // A background of two halves, red and blue, and a table room whose
        // one slot stretches it over the room.
        std::vector<uint32_t> halves(16 * 8);
        for (size_t p = 0; p < halves.size(); ++p) halves[p] = p % 16 < 8 ? kRed : kBlue;
        datafile::GameBackground halvesBackground;
        halvesBackground.name = "bg_halves";
        halvesBackground.pageEntry = w.addImage(16, 8, halves);
        w.addBackground(halvesBackground);
        datafile::GameRoom stretched;
        stretched.name = "room_stretched";
        stretched.width = kWidth;
        stretched.height = kHeight;
        stretched.colour = kRoomColour;
        datafile::RoomBackground slot;
        slot.visible = true;
        slot.background = 0;
        slot.tileH = slot.tileV = false;
        slot.stretch = true;
        stretched.backgrounds = {slot};
        w.addRoom(stretched);

        auto* record = static_cast<CompiledCodeRecord*>(MM_ALLOC_CLEAR(sizeof(CompiledCodeRecord)));
        record->codeCount = static_cast<int32_t>(sizeof kUnits / sizeof kUnits[0]);
        record->codeTable = kUnits;
        g_pCompiledCodeRecord = record;
        g_CompiledCodePresent = true;
        ASSERT_TRUE(Load(w)) << log;
        ASSERT_TRUE(Script_Prepare());

        room = new CRoom();
        room->m_width = kWidth;
        room->m_height = kHeight;
        room->m_colour = kRoomColour;
        room->m_showColour = true;
        Room_SetCurrent(room, 0);
    }
    void TearDown() override {
        Room_SetCurrent(nullptr, -1);
        delete room;
        Room_Free();
        g_CameraManager.RoomEnd();
        g_CameraManager.Clear();
        AppSurface_Free();
        Window_ResetHooks();
        Object_FreeEventLists();
        Object_Free();
        g_CompiledCodePresent = false;
        g_NewRuntime = false;
        g_SwitchHeadless = false;
        SpriteDeviceTest::TearDown();
    }

    CInstance* Add(int object, float x, float y, float depth) {
        CInstance* i = room->CreateInstance(object, x, y);
        i->i_depth = depth;
        RoomList_Unlink(&room->m_lists, i);
        RoomList_InsertByDepth(&room->m_lists, i);
        return i;
    }

    // One frame, read back.
    std::vector<uint32_t> Frame() {
        DrawRoom();
        GR_FlushBatch();
        return Screen();
    }

    CRoom* room = nullptr;
};

TEST_F(RoomDrawTest, RoomColourAndInstancesByDepth) {
    // Overlapping squares: red deepest, blue nearest; list order is the
    // reverse of drawing order on purpose.
    Add(kObjBlue, 18, 18, -10);
    Add(kObjRed, 10, 10, 10);
    Add(kObjGreen, 14, 14, 0);
    auto s = Frame();
    EXPECT_EQ(At(s, 2, 2), kRoomPixel);
    EXPECT_EQ(At(s, 60, 44), kRoomPixel);
    EXPECT_EQ(At(s, 11, 11), kRed);
    EXPECT_EQ(At(s, 16, 16), kGreen);  // green over red
    EXPECT_EQ(At(s, 20, 20), kBlue);   // blue over green
    EXPECT_EQ(At(s, 25, 25), kBlue);
    EXPECT_EQ(At(s, 26, 26), kRoomPixel);
}

// The 16 x 8 background of the loaded room covers the 64 x 48 room: its red
// half the left half of the frame, its blue half the right, top to bottom.
TEST_F(RoomDrawTest, AStretchedLegacyBackgroundCoversTheRoom) {
    Room_SetCurrent(Room_Data(0), 0);
    const auto s = Frame();
    Room_SetCurrent(room, 0);
    for (int y : {0, 23, kHeight - 1}) {
        for (int x : {0, 30}) EXPECT_EQ(At(s, x, y), kRed) << x << "," << y;
        for (int x : {33, kWidth - 1}) EXPECT_EQ(At(s, x, y), kBlue) << x << "," << y;
    }
}

// action_sleep with its redraw switch draws the room as it is before the
// pause; without it the target is left alone. Called from the room's own
// drawing it does not draw the room again (which would never end).
TEST_F(RoomDrawTest, SleepWithRedrawDrawsTheRoomFirst) {
    Add(kObjRed, 10, 10, 0);
    RValue args[2] = {{}, {}};
    args[0].kind = args[1].kind = KIND_REAL;
    RValue result{};
    for (double redraw : {0.0, 1.0}) {
        DrawClear(kBlack);
        args[1].val = redraw;
        F_ActionSleep(result, nullptr, nullptr, 2, args);
        const auto s = Screen();
        EXPECT_EQ(At(s, 2, 2), redraw > 0 ? kRoomPixel : kBlack) << redraw;
        EXPECT_EQ(At(s, 11, 11), redraw > 0 ? kRed : kBlack) << redraw;
    }
    Add(kObjSleeper, 0, 0, 0);
    const auto s = Frame();
    EXPECT_EQ(EventLog(), std::vector<std::string>{"sleep"});
    EXPECT_EQ(At(s, 11, 11), kRed);
}

TEST_F(RoomDrawTest, ShowColourOffLeavesTheTarget) {
    room->m_showColour = false;
    DrawClear(0xFF00FF00u);
    auto s = Frame();
    EXPECT_EQ(At(s, 5, 5), 0xFF00FF00u);
}

TEST_F(RoomDrawTest, LayersDrawFromHighestDepthAndIgnoreInstanceDepth) {
    g_NewRuntime = true;
    CreateDefaultCamera();
    CLayer* back = LayerCreate(room, 1000, "Background");
    CLayer* far = LayerCreate(room, 100, "Far");
    CLayer* near = LayerCreate(room, -100, "Near");
    // A background element without a sprite fills the target with its colour.
    CLayerBackgroundElement* bg = LayerNewBackgroundElement();
    LayerBackgroundDefaults(bg->m_pBackground);
    bg->m_pBackground->visible = true;
    bg->m_pBackground->sprite = -1;
    bg->m_pBackground->blend = 0x202020;
    bg->m_pBackground->alpha = 1.0f;
    LayerAddElement(room, back, bg, true);
    // Instance depths say the opposite of their layers.
    CInstance* red = Add(kObjRed, 10, 10, -500);
    CInstance* blue = Add(kObjBlue, 14, 14, 500);
    // New instances join the automatic layers of their depths; move them.
    LayerDetachInstance(room, red);
    LayerDetachInstance(room, blue);
    LayerAddInstance(room, far, red);
    LayerAddInstance(room, near, blue);
    // A sprite element on the far layer beside the red instance.
    CLayerSpriteElement* spr = LayerNewSpriteElement();
    spr->m_sprite = 1;
    spr->m_x = 40;
    spr->m_y = 30;
    spr->m_blend = 0xFFFFFF;
    LayerAddElement(room, far, spr, true);
    room->m_showColour = false;

    auto s = Frame();
    EXPECT_EQ(At(s, 2, 2), 0xFF202020u);
    EXPECT_EQ(At(s, 11, 11), kRed);
    EXPECT_EQ(At(s, 16, 16), kBlue);  // near layer over far layer
    EXPECT_EQ(At(s, 41, 31), kGreen);
    // An invisible layer draws nothing.
    near->m_visible = false;
    s = Frame();
    EXPECT_EQ(At(s, 16, 16), kRed);
    EXPECT_EQ(At(s, 20, 20), 0xFF202020u);
}

TEST_F(RoomDrawTest, TwoViewsShowTheRoomThroughTheirCameras) {
    g_NewRuntime = true;
    CreateDefaultCamera();
    room->m_width = 200;
    room->m_height = 100;
    // Red near the room's origin, blue far to the right.
    Add(kObjRed, 4, 4, 0);
    Add(kObjBlue, 150, 60, 0);
    room->m_enableViews = true;
    CView views[2];
    views[0].viewX = 0;
    views[0].viewY = 0;
    views[1].viewX = 140;
    views[1].viewY = 50;
    for (int i = 0; i < 2; ++i) {
        views[i].visible = true;
        views[i].viewW = 32;
        views[i].viewH = 48;
        views[i].portX = 32 * i;
        views[i].portY = 0;
        views[i].portW = 32;
        views[i].portH = 48;
        CCamera* c = g_CameraManager.CreateCameraFromView(&views[i]);
        views[i].cameraId = c->GetID();
        room->m_views[i] = views[i];
    }
    g_CameraManager.RoomStart();
    auto s = Frame();
    // Left port: room (0, 0)..(32, 48); red at room (4, 4).
    EXPECT_EQ(At(s, 5, 5), kRed);
    EXPECT_EQ(At(s, 20, 20), kRoomPixel);
    // Right port: room (140, 50)..(172, 98); blue at room (150, 60) lands at
    // window (32 + 10, 10).
    EXPECT_EQ(At(s, 43, 11), kBlue);
    EXPECT_EQ(At(s, 41, 9), kRoomPixel);
    EXPECT_EQ(At(s, 33, 2), kRoomPixel);
    // No camera is left active after the frame.
    EXPECT_EQ(g_CameraManager.GetActiveCamera(), nullptr);

    // Moving the second camera moves what its port shows.
    CCamera* c1 = g_CameraManager.GetCamera(room->m_views[1].cameraId);
    c1->SetViewX(146);
    c1->SetDirty();
    s = Frame();
    EXPECT_EQ(At(s, 37, 11), kBlue);
    EXPECT_EQ(At(s, 45, 11), kRoomPixel);
}

TEST_F(RoomDrawTest, LegacyViewsUseTheirRectangles) {
    room->m_width = 200;
    room->m_height = 100;
    Add(kObjGreen, 100, 20, 0);
    room->m_enableViews = true;
    CView& v = room->m_views[0];
    v.visible = true;
    v.viewX = 96;
    v.viewY = 16;
    v.viewW = 64;
    v.viewH = 48;
    v.portX = 0;
    v.portY = 0;
    v.portW = 64;
    v.portH = 48;
    auto s = Frame();
    EXPECT_EQ(At(s, 5, 5), kGreen);
    EXPECT_EQ(At(s, 3, 3), kRoomPixel);
}

TEST_F(RoomDrawTest, GuiEventDrawsOverTheViews) {
    Add(kObjBlue, 0, 0, 0);
    Add(kObjGui, 0, 0, -1000);
    auto s = Frame();
    EXPECT_EQ(At(s, 3, 3), kWhite);
    EXPECT_EQ(At(s, 7, 7), kWhite);
    EXPECT_EQ(At(s, 8, 8), kRoomPixel);
}

TEST_F(RoomDrawTest, DrawEventsRunInFrameOrder) {
    Add(kObjEvents, 0, 0, 0);
    room->m_enableViews = true;
    for (int i = 0; i < 2; ++i) {
        room->m_views[i].visible = true;
        room->m_views[i].portX = 32 * i;
        room->m_views[i].portW = 32;
        room->m_views[i].portH = 48;
    }
    Frame();
    const std::vector<std::string> want = {"pre", "begin", "end", "begin", "end", "post", "guibegin", "gui", "guiend"};
    EXPECT_EQ(EventLog(), want);
}

// Instances of objects with and without the draw events, one after another
// in drawing order: each runs the events its own object has.
TEST_F(RoomDrawTest, DrawEventsRunForTheInstancesWhoseObjectsHaveThem) {
    Add(kObjEvents, 0, 0, 0);
    Add(kObjBlue, 0, 0, 1);
    Add(kObjEvents, 0, 0, 2);
    Add(kObjGui, 0, 0, 3);
    Frame();
    const std::vector<std::string> want = {"pre",      "pre",      "begin", "begin", "end",    "end", "post",
                                           "post",     "guibegin", "guibegin", "gui", "gui", "gui", "guiend",
                                           "guiend"};
    EXPECT_EQ(EventLog(), want);
}

TEST_F(RoomDrawTest, ApplicationSurfaceIsScaledIntoTheWindow) {
    // The room is drawn into a 32 x 24 surface, shown over the 64 x 48
    // window: every room pixel becomes 2 x 2. Legacy projections and the
    // default camera must both land the room upright.
    for (bool cameras : {false, true}) {
        SCOPED_TRACE(cameras ? "cameras" : "legacy");
        g_NewRuntime = cameras;
        g_CameraManager.Clear();
        g_DefaultCamera = -1;
        if (cameras) CreateDefaultCamera();
        WindowSetAppSurfaceEnabled(true);
        AppSurface_RequestSize(32, 24);
        room->m_width = 32;
        room->m_height = 24;
        CInstance* red = Add(kObjRed, 4, 4, 0);
        CInstance* green = Add(kObjGreen, 4, 14, 0);
        auto s = Frame();
        EXPECT_EQ(At(s, 7, 7), kRoomPixel);
        EXPECT_EQ(At(s, 8, 8), kRed);
        EXPECT_EQ(At(s, 23, 23), kRed);
        EXPECT_EQ(At(s, 24, 24), kRoomPixel);
        EXPECT_EQ(At(s, 8, 28), kGreen);
        EXPECT_EQ(At(s, 63, 47), kRoomPixel);
        room->DeleteInstance(red);
        room->DeleteInstance(green);
    }
}

TEST_F(RoomDrawTest, ApplicationSurfaceFollowsResizeAndDisable) {
    WindowSetAppSurfaceEnabled(true);
    AppSurface_RequestSize(32, 24);
    Frame();
    int w = 0, h = 0;
    AppSurface_GetSize(&w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 24);
    EXPECT_NE(AppSurface_Id(), APP_SURFACE_NONE);
    AppSurface_RequestSize(16, 12);
    Frame();
    AppSurface_GetSize(&w, &h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 12);
    // Switched off: freed, and the window's size stands in for it.
    WindowSetAppSurfaceEnabled(false);
    Frame();
    EXPECT_EQ(AppSurface_Id(), APP_SURFACE_NONE);
    AppSurface_GetSize(&w, &h);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
}

// The debugger sees the surfaces the room drawing made: its surface list
// holds every live surface and names the application surface, and the pixels
// command reads a surface through its texture (the room's colour here).
TEST_F(RoomDrawTest, TheDebuggerListsTheApplicationSurfaceAndReadsItsPixels) {
    WindowSetAppSurfaceEnabled(true);
    AppSurface_RequestSize(16, 12);
    room->m_showColour = true;
    Frame();
    const int32_t app = AppSurface_Id();
    ASSERT_NE(app, APP_SURFACE_NONE);
    const int other = SurfaceCreate(8, 4, -1);
    ASSERT_GE(other, 0);

    const int32_t list = Buffer_Create(64, 1, 1);
    IBuffer* reply = Buffer_Get(list);
    Debug_WriteSurfaceIds(reply, true);
    const std::vector<int32_t> words = Words(reply);
    ASSERT_EQ(words.size(), 5u);
    EXPECT_EQ(words[0], 2) << "surfaces";
    EXPECT_EQ(words[1], app) << "the application surface";
    EXPECT_EQ(words[2], 2);
    EXPECT_EQ(std::vector<int32_t>(words.begin() + 3, words.end()), (std::vector<int32_t>{app, other}));

    // Pixels of the application surface (texture flag 0) and of no surface.
    const uint32_t request[] = {2, static_cast<uint32_t>(app), 0, 999, 0};
    DebugRequestReader reader(reinterpret_cast<const uint8_t*>(request), sizeof request, 0);
    const int32_t pictures = Buffer_Create(64, 1, 1);
    Debug_NoteMainThread();
    Debug_ReadCommand(kDbgPixels, Buffer_Get(pictures), reader);
    const std::vector<int32_t> reply2 = Words(Buffer_Get(pictures));
    ASSERT_GE(reply2.size(), 6u);
    EXPECT_EQ(reply2[0], 2);
    EXPECT_EQ(reply2[1], SurfaceGetTexture(app));
    EXPECT_EQ(reply2[2], app);
    const int32_t width = reply2[3], height = reply2[4];
    EXPECT_GE(width, 16);
    EXPECT_GE(height, 12);
    ASSERT_EQ(reply2[5], width * height * 4);
    ASSERT_EQ(reply2.size(), 6u + static_cast<size_t>(width) * height + 1);
    EXPECT_EQ(static_cast<uint32_t>(reply2[6]), kRoomPixel) << "the room's colour, in the corner";
    EXPECT_EQ(reply2.back(), -1) << "no surface 999";
    SurfaceFree(other, true);
    Buffer_Destroy(list);
    Buffer_Destroy(pictures);
}

TEST_F(RoomDrawTest, ApplicationSurfaceKeepsItsAspectRatio) {
    // A 16 x 16 surface in a 64 x 48 window: drawn 48 x 48 at x 8, the
    // window colour either side.
    WindowSetAppSurfaceEnabled(true);
    WindowSetKeepAspect(true);
    WindowSetColour(0x0000FF);
    room->m_clearDisplay = true;
    AppSurface_RequestSize(16, 16);
    room->m_width = 16;
    room->m_height = 16;
    Add(kObjBlue, 0, 0, 0);
    auto s = Frame();
    EXPECT_EQ(At(s, 7, 20), kRed);        // window colour, left bar
    EXPECT_EQ(At(s, 8, 0), kBlue);        // surface pixel (0, 0) scaled by 3
    EXPECT_EQ(At(s, 31, 23), kBlue);
    EXPECT_EQ(At(s, 32, 24), kRoomPixel);
    EXPECT_EQ(At(s, 55, 47), kRoomPixel);
    EXPECT_EQ(At(s, 56, 20), kRed);       // right bar
}

// The frame ends after the post-draw pass; the game's 3D mode is kept.
TEST_F(RoomDrawTest, UnbalancedSurfaceStackSkipsTheGui) {
    Add(kObjEvents, 0, 0, 0);
    g_PushInPostDraw = true;
    Set3DMode(true);
    DrawRoom();
    EXPECT_TRUE(Get3DMode());
    Set3DMode(false);
    g_PushInPostDraw = false;
    GR_RenderTarget_Pop();
    EXPECT_NE(std::string(Error_GetLastText()).find(
                  "Unbalanced surface stack. You MUST use surface_reset_target() for each set."),
              std::string::npos);
    const std::vector<std::string> want = {"pre", "begin", "end", "post"};
    EXPECT_EQ(EventLog(), want);
}

TEST_F(RoomDrawTest, LayersScrollAndAnimateEachStep) {
    g_NewRuntime = true;
    CLayer* layer = LayerCreate(room, 0, "Moving");
    layer->m_hspeed = 2;
    layer->m_vspeed = -1;
    CLayerSpriteElement* spr = LayerNewSpriteElement();
    spr->m_sprite = 0;  // one frame
    spr->m_speedType = 1;
    spr->m_imageSpeed = 1;
    spr->m_imageIndex = 0.5f;
    LayerAddElement(room, layer, spr, true);
    CLayerBackgroundElement* bg = LayerNewBackgroundElement();
    LayerBackgroundDefaults(bg->m_pBackground);
    bg->m_pBackground->sprite = 0;
    bg->m_pBackground->speedType = 1;
    bg->m_pBackground->imageSpeed = -1;
    bg->m_pBackground->imageIndex = 0.25f;
    LayerAddElement(room, layer, bg, true);
    UpdateLayers(room);
    EXPECT_EQ(layer->m_xoffset, 2.0f);
    EXPECT_EQ(layer->m_yoffset, -1.0f);
    EXPECT_FLOAT_EQ(spr->m_imageIndex, 0.5f);              // 1.5 wraps once
    EXPECT_FLOAT_EQ(bg->m_pBackground->imageIndex, 0.25f);  // -0.75 wraps once
    // Outside camera-and-layer mode nothing moves.
    g_NewRuntime = false;
    UpdateLayers(room);
    EXPECT_EQ(layer->m_xoffset, 2.0f);
}

// The cursor sprite is drawn at the window position of the mouse, also where
// the GUI's bounds (a GUI of 32 x 24 shows (0, 0)-(32, 24) in GUI units)
// would cull a sprite there.
TEST_F(RoomDrawTest, CursorSpriteFollowsTheMouseOverEverything) {
    GameScoreState score;
    GameScoreState_Init(&score);
    score.cursorSprite = 2;
    g_BuiltinVariableLinks.scoreState = &score;
    g_IOFrame.mouseX[0] = 52;
    g_IOFrame.mouseY[0] = 38;
    Add(kObjGreen, 48, 34, 0);
    for (const int gui : {-1, 32}) {
        SCOPED_TRACE(gui);
        GUI_SetSize(gui, gui * 3 / 4);
        auto s = Frame();
        EXPECT_EQ(At(s, 49, 35), kGreen);
        EXPECT_EQ(At(s, 52, 38), kBlue);
        EXPECT_EQ(At(s, 59, 45), kBlue);
        EXPECT_EQ(At(s, 60, 46), kRoomPixel);
    }
    GUI_Reset();
    g_BuiltinVariableLinks.scoreState = nullptr;
    GameScoreState_Free(&score);
    g_IOFrame.mouseX[0] = g_IOFrame.mouseY[0] = 0;
}

// A GUI larger than the window is scaled down into it; sprites it draws are
// culled against what the GUI shows, not against the window's rectangle.
TEST_F(RoomDrawTest, GuiSpritesAreCulledAgainstTheGuiNotTheWindow) {
    struct Case {
        int guiW, guiH;
        float x, y;  // GUI position of the sprite
    } cases[] = {
        {128, 96, 100, 80},   // half scale: lands at (50, 40)
        {256, 192, 200, 160},  // quarter scale: lands at (50, 40)
    };
    Add(kObjGuiSprite, 0, 0, 0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.guiW);
        GUI_SetSize(k.guiW, k.guiH);
        g_GuiSpriteX = k.x;
        g_GuiSpriteY = k.y;
        auto s = Frame();
        EXPECT_EQ(At(s, 50, 40), kBlue);
        EXPECT_EQ(At(s, 49, 39), kRoomPixel);
    }
    GUI_Reset();
}

// An older-format game that left 3D mode on (d3d_start) still sees its frame:
// the application surface and the post-draw pass are drawn through the
// window's 2D projection, and the game's 3D mode is on again afterwards.
TEST_F(RoomDrawTest, AGameLeftIn3DModeStillShowsItsFrame) {
    WindowSetAppSurfaceEnabled(true);
    AppSurface_RequestSize(32, 24);
    room->m_width = 32;
    room->m_height = 24;
    // Centred top to bottom: the room's own 3D projection may show it either
    // way up.
    Add(kObjRed, 4, 8, 0);
    Set3DMode(true);
    auto s = Frame();
    const bool mode = Get3DMode(), perspective = GetPerspective();
    Set3DMode(false);
    EXPECT_EQ(At(s, 7, 20), kRoomPixel);
    EXPECT_EQ(At(s, 8, 16), kRed);
    EXPECT_EQ(At(s, 23, 31), kRed);
    EXPECT_EQ(At(s, 24, 32), kRoomPixel);
    EXPECT_EQ(At(s, 63, 47), kRoomPixel);
    EXPECT_TRUE(mode);
    EXPECT_TRUE(perspective);
}

TEST_F(RoomDrawTest, CameraScriptsRunAroundTheirViewAndSeeTheCamera) {
    g_NewRuntime = true;
    CreateDefaultCamera();
    Add(kObjEvents, 0, 0, 0);
    room->m_enableViews = true;
    CView& v = room->m_views[0];
    v.visible = true;
    v.viewW = v.portW = 64;
    v.viewH = v.portH = 48;
    CCamera* c = g_CameraManager.CreateCameraFromView(&v);
    v.cameraId = c->GetID();
    c->SetBeginScript(0);
    c->SetEndScript(0);
    c->SetUpdateScript(0);
    g_CameraManager.RoomStart();
    g_CurrentEventContext.object = 77;
    Frame();
    const std::string cam = "camera " + std::to_string(c->GetID());
    const std::vector<std::string> want = {"pre", cam, cam, "begin", "end", cam, "post", "guibegin", "gui", "guiend"};
    EXPECT_EQ(EventLog(), want);
    EXPECT_EQ(g_CurrentEventContext.object, 77);
    // Without a camera script instance (no room started) the scripts are skipped.
    g_CameraManager.RoomEnd();
    EventLog().clear();
    Frame();
    EXPECT_EQ(std::count(EventLog().begin(), EventLog().end(), cam), 0);
}

// A camera's update script may destroy the camera (the game moving to
// another one): the update stops there, the view draws without a camera, and
// later frames skip the missing camera.
TEST_F(RoomDrawTest, ACameraDestroyedByItsOwnUpdateScriptIsLeftAlone) {
    g_NewRuntime = true;
    CreateDefaultCamera();
    Add(kObjRed, 10, 10, 0);
    room->m_enableViews = true;
    CView& v = room->m_views[0];
    v.visible = true;
    v.viewW = v.portW = 64;
    v.viewH = v.portH = 48;
    CCamera* c = g_CameraManager.CreateCameraFromView(&v);
    const int32_t id = c->GetID();
    v.cameraId = id;
    c->SetUpdateScript(0);
    // Dirty, so that an update going on after its script would rebuild it.
    c->SetDirty();
    g_CameraManager.RoomStart();
    g_CameraScriptDestroys = true;
    Frame();
    g_CameraScriptDestroys = false;
    EXPECT_EQ(g_CameraManager.GetCamera(id), nullptr);
    EXPECT_EQ(std::count(EventLog().begin(), EventLog().end(), "camera " + std::to_string(id)), 1);
    auto s = Frame();
    EXPECT_EQ(std::count(EventLog().begin(), EventLog().end(), "camera " + std::to_string(id)), 1);
    EXPECT_EQ(At(s, 11, 11), kRed);
    g_CameraManager.RoomEnd();
}

TEST_F(RoomDrawTest, ApplyPublishesTheViewBounds) {
    struct Case {
        float x, y, w, h, angle;
        int left, top, right, bottom;
    } cases[] = {
        {0, 0, 640, 480, 0, 0, 0, 640, 480},
        {100, 50, 320, 240, 0, 99, 49, 420, 290},
    };
    for (const Case& k : cases) {
        CCamera* c = g_CameraManager.CreateCamera();
        c->SetViewX(k.x);
        c->SetViewY(k.y);
        c->SetViewWidth(k.w);
        c->SetViewHeight(k.h);
        c->SetAngle(k.angle);
        c->SetDirty();
        c->Apply();
        EXPECT_FALSE(c->IsDirty());
        int l, t, r, b;
        GetViewBounds(&l, &t, &r, &b);
        EXPECT_EQ(l, k.left);
        EXPECT_EQ(t, k.top);
        EXPECT_EQ(r, k.right);
        EXPECT_EQ(b, k.bottom);
    }
    // A camera never built has a zero view-projection: bounds of no size at
    // the origin (its angle is taken as 0).
    g_CameraManager.CreateCamera()->Apply();
    int l, t, r, b;
    GetViewBounds(&l, &t, &r, &b);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(b, 0);
}

TEST(ApplicationSurfacePlacementTest, KeepAspectCentres) {
    struct Case {
        float sw, sh, w, h;
        bool keep;
        float want[4];
    } cases[] = {
        {640, 480, 1000, 600, true, {100, 0, 800, 600}},
        {640, 480, 640, 600, true, {0, 60, 640, 480}},
        {640, 480, 1280, 960, true, {0, 0, 1280, 960}},
        {640, 480, 1000, 600, false, {0, 0, 1000, 600}},
        {0, 480, 1000, 600, true, {0, 0, 1000, 600}},
    };
    for (const Case& k : cases) {
        float p[4];
        ApplicationSurfacePlacement(k.sw, k.sh, 0, 0, k.w, k.h, k.keep, p);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(p[i], k.want[i]) << k.sw << "x" << k.sh << " in " << k.w;
    }
}

TEST(GuiTransformTest, SizeScalesAndZeroNeverDivides) {
    GR_SetRenderSize(1920, 1080);
    GUI_SetSize(1280, 720);
    SGUITransform g;
    ComputeGUITransform(&g);
    EXPECT_FLOAT_EQ(g.sx, 1.5f);
    EXPECT_FLOAT_EQ(g.sy, 1.5f);
    EXPECT_FLOAT_EQ(g.tx, -960.0f);
    EXPECT_FLOAT_EQ(g.ty, -540.0f);
    GUI_SetSize(0, 0);
    ComputeGUITransform(&g);
    EXPECT_FLOAT_EQ(g.sx, 1.0f);
    EXPECT_FLOAT_EQ(g.sy, 1.0f);
    for (float f : g.inverse) EXPECT_TRUE(std::isfinite(f));
    GUI_SetMaximise(2.0f, 3.0f, 10.0, 2147483648.0);
    ComputeGUITransform(&g);
    EXPECT_FLOAT_EQ(g.sx, 2.0f);
    EXPECT_FLOAT_EQ(g.tx, 10.0f - 960.0f);
    EXPECT_FLOAT_EQ(g.ty, -540.0f);
    GUI_Reset();
}

// A game's data starts with the display's GUI settings and view port scales
// at their start values, whatever the last game left; the release at the
// game's end puts the cursor's animation back to its first frame.
TEST(GuiTransformTest, TheRoomTableStartsAndEndsTheDisplaySettings) {
    GUI_SetSize(320, 240);
    g_PortScaleX = 2.0f;
    g_PortScaleY = 3.0f;
    Room_Init();
    int32_t w = 0, h = 0;
    GUI_GetSize(&w, &h);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(g_PortScaleX, 1.0f);
    EXPECT_EQ(g_PortScaleY, 1.0f);
    GUI_SetMaximise(2.0f, 2.0f, 0.0, 0.0);
    Room_Init();
    SGUITransform g;
    GR_SetRenderSize(640, 480);
    ComputeGUITransform(&g);
    EXPECT_FLOAT_EQ(g.sx, 1.0f) << "maximise mode is off again";
    g_CursorImageCounter = 7;
    Room_Shutdown();
    EXPECT_EQ(g_CursorImageCounter, 0);
}

}  // namespace
