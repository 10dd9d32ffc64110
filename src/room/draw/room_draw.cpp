/*
 * Draws one frame of the current room. DrawRoom runs the pre-draw pass on the window, then the
 * room once per visible view, or once over its whole size, into the application surface when there
 * is one, then the post-draw pass, the copy of that surface, the GUI events and the cursor sprite.
 * DrawTheRoom fills a single view and hands over to DrawLayers or, in a room without layers, to
 * DrawByDepth. Events and layer scripts run in the middle of these walks and may change layers,
 * targets, matrices and GUI settings, so the next steps are fetched early and the device state is
 * saved and put back around them.
 */
#include "room/draw/room_draw.h"

#include <cmath>

#include <cstring>
#include <initializer_list>

#include "foundation/profile_sections.h"
#include "vm/builtin_vars/builtin_var_links.h"
#include "value/abi/event_context.h"
#include "value/abi/runtime_error.h"
#include "vm/script.h"
#include "vm/variable_access.h"
#include "value/abi/variable_names.h"
#include "graphics/frame.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/matrices.h"
#include "graphics/shader_builtins.h"
#include "graphics/shapes.h"
#include "graphics/surfaces.h"
#include "graphics/gl/texture_module.h"
#include "graphics/texture_table.h"
#include "graphics/textured_quads.h"
#include "graphics/gl/vertex_batch.h"
#include "graphics/window_module.h"
#include "platform/input_state.h"
#include "room/camera/camera.h"
#include "room/camera/view_area.h"
#include "room/draw/application_surface.h"
#include "room/layers/layer.h"
#include "world/instance/current_draw_instance.h"
#include "room/layers/layer_manager.h"
#include "room/layers/tilemap_draw.h"
#include "room/particles/particle_system.h"
#include "room/room.h"
#include "world/event/event.h"
#include "value/script_object.h"
#include "world/instance/instance.h"
#include "world/object/object.h"
#include "sprite/background.h"
#include "sprite/sprite.h"

// The image index DrawRoom passes for the cursor sprite; it is only read there, not advanced.
int32_t g_CursorImageCounter = 0;

namespace {

// GUI settings.
constexpr double kUnsetOffset = 2147483648.0;
// A negative size means the GUI takes the application surface's size on that axis.
int32_t s_guiWidth = -1, s_guiHeight = -1;
// While set, scale and offset come from the values below instead of being derived from the GUI
// size.
bool s_guiMaximise = false;
// 2^31 marks an offset that was not given; ComputeGUITransform then counts it as zero. Only the
// maximise mode reads the offsets.
double s_guiOffsetX = kUnsetOffset, s_guiOffsetY = kUnsetOffset;
float s_guiScaleX = 1.0f, s_guiScaleY = 1.0f;
// True only while DrawRoom performs the three GUI events. The GUI setters look at it to decide
// whether the view matrix has to change at once.
bool s_guiPass = false;
// Identity until the first ApplyGUIMatrix, which from then on keeps it in step with the GUI view
// matrix it sets.
float s_guiInverse[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Decides between the two ways of drawing: layer by layer, or instances, runtime tiles and legacy
// backgrounds by depth.
bool RoomHasLayers(const CRoom* room) { return room->m_layers.m_pFirst != nullptr; }

void WindowSize(int* w, int* h) { GR_GetRenderSize(w, h); }

// The view bounds are the device's: sprite culling reads them.
SViewBounds CurrentDeviceBounds() {
    SViewBounds b;
    GetViewBounds(&b.left, &b.top, &b.right, &b.bottom);
    return b;
}
void SetCurrentBounds(const SViewBounds& b) { SetViewBoundsRect(b.left, b.top, b.right, b.bottom); }

// Whether the instance's object has (or inherits) the event, and the event
// run for it, each kept for the last object asked while the event tables
// stay as they are: a draw walk meets the instances of one object one after
// another, and asks for every instance every frame.
struct DrawEventMemo {
    // Null at first, so the first instance with an object misses the memo and is looked up.
    CObject* object = nullptr;
    uint64_t generation = ~uint64_t(0);
    bool has = false;
    EventMemo run;
};

// The memo does not record which type and subtype it was filled for, so one memo must serve a
// single kind of event. That is why WalkDrawEvent, DrawLayers and DrawByDepth each make their own.
bool HasEvent(DrawEventMemo& memo, CInstance* inst, int32_t type, int32_t subtype) {
    CObject* const object = inst->m_pObject;
    if (object == nullptr) return false;
    // Fifty instances of one object in a row cost one lookup, while instances alternating between
    // two objects cost one each. A changed generation also drops the answer in the middle of a
    // walk.
    if (object != memo.object || memo.generation != g_EventTableGeneration) {
        memo.object = object;
        memo.generation = g_EventTableGeneration;
        memo.has = CObject::FindEvent(object, type, subtype) != nullptr;
    }
    return memo.has;
}

// Whether any object has or inherits the draw event, kept while the event
// tables stay as they are: most games answer few of the draw kinds, and a
// walk of every instance for a kind none answers costs each frame.
bool DrawEventAnswered(int32_t type, int32_t subtype) {
    struct Answer {
        // The highest 64-bit value stands for "not asked yet", so the first request for each
        // subtype fills its entry.
        uint64_t generation = ~uint64_t(0);
        bool any = false;
    };
    static Answer answers[EV_DRAW_POST + 1];
    // Kinds outside the table are asked for afresh each time; the test also keeps the index below
    // within the array.
    if (type != EV_DRAW || subtype < 0 || subtype > EV_DRAW_POST) return Event_AnyObjectAnswers(type, subtype);
    Answer& a = answers[subtype];
    if (a.generation != g_EventTableGeneration) {
        a.generation = g_EventTableGeneration;
        a.any = Event_AnyObjectAnswers(type, subtype);
    }
    return a.any;
}

// Accepts null, so DrawLayers can pass on what ElementInstance returned without a test of its own.
bool Drawable(CInstance* inst) {
    return inst != nullptr && !inst->i_marked && !inst->i_deactivated && inst->i_visible && inst->m_pObject != nullptr;
}

// Falls back to a search by id when the element holds no pointer. The found instance is not stored
// in the element, and callers have to expect null.
CInstance* ElementInstance(CLayerElementBase* e) {
    auto* ie = static_cast<CLayerInstanceElement*>(e);
    return ie->m_pInstance != nullptr ? ie->m_pInstance : Instance_Find(ie->m_instanceID);
}

// The draw events of every instance in drawing order; `before` runs right
// before the first event that is actually performed.
template <typename Before>
void WalkDrawEvent(const SViewBounds& bounds, int32_t type, int32_t subtype, Before before) {
    // Set before any event runs, so that sprites drawn by the events are culled against the area
    // of this pass.
    SetCurrentBounds(bounds);
    CRoom* room = g_pCurrentRoom;
    if (room == nullptr) return;
    DrawEventMemo memo;
    // In a room with layers a "no" skips only the instances: the begin and end scripts of the
    // layers still have to run for this event.
    const bool answered = DrawEventAnswered(type, subtype);
    if (!RoomHasLayers(room)) {
        if (!answered) return;
        for (CInstance* inst = room->m_lists.activeLast; inst != nullptr;) {
            // Read before the event, since the instance's links may have changed once its own code
            // has run.
            CInstance* prev = inst->m_pPrev;
            if (Drawable(inst) && HasEvent(memo, inst, type, subtype)) {
                before();
                PerformEventMemo(&memo.run, inst, type, subtype, true);
            }
            inst = prev;
        }
        return;
    }
    // The events may move or free layers and elements: the walk goes on
    // from the steps it keeps (SLayerWalk).
    SLayerWalk walk;
    for (CLayer* layer = room->m_layers.m_pLast; layer != nullptr; layer = walk.nextLayer) {
        walk.layer = layer;
        walk.nextLayer = layer->m_pPrev;
        if (!layer->m_visible) continue;
        // Copied because the layer may be gone by the time they are needed again: the shader has
        // to be switched off at the end even when an event destroyed the layer.
        const int32_t layerId = layer->m_id, shader = layer->m_shaderID;
        if (shader != -1) Shader_SetByIndex(shader);
        RunLayerScript(layerId, layer->m_beginScript, type, subtype);
        // The begin script may already have destroyed the layer, in which case its elements must
        // not be touched.
        for (CLayerElementBase* e = answered && walk.layer != nullptr ? layer->m_pFront : nullptr; e != nullptr;
             e = walk.nextElement) {
            walk.nextElement = e->m_pNext;
            if (e->m_type != eLayerElementType_Instance) continue;
            CInstance* inst = ElementInstance(e);
            if (inst == nullptr) continue;
            // A deactivated instance ends the elements of this layer instead of being passed over,
            // as in DrawLayers; the layer's end script still runs.
            if (inst->i_deactivated) break;
            if (Drawable(inst) && HasEvent(memo, inst, type, subtype)) {
                before();
                PerformEventMemo(&memo.run, inst, type, subtype, true);
            }
        }
        // A layer destroyed on the way has no end script left to run.
        if (walk.layer != nullptr) RunLayerScript(layerId, layer->m_endScript, type, subtype);
        if (shader != -1) Shader_SetByIndex(-1);
    }
}

// Setting the top byte makes the clear colour opaque whatever the window colour holds there:
// 0x00204060 becomes 0xFF204060.
void ClearWindowColour() { GR_ClearByQuad(WindowGetColour() | 0xFF000000u, 0, 1, 1.0f); }

// Draws either a tiled sprite over the view bounds or, without an existing sprite, a flat colour
// over the whole target. The layer's offset matters only to the sprite.
void DrawBackgroundElement(const SViewBounds& b, CLayer* layer, CLayerBackgroundElement* e) {
    SLayerBackground* bg = e->m_pBackground;
    if (bg == nullptr || !bg->visible) return;
    const uint32_t blend = static_cast<uint32_t>(bg->blend) & 0xFFFFFFu;
    if (Sprite_Exists(bg->sprite)) {
        CSprite* s = Sprite_Data(bg->sprite);
        float sx = bg->xscale, sy = bg->yscale;
        // Stretching replaces the element's own scale by room size over sprite size: a sprite 320
        // wide in a room 1280 wide gets a scale of 4.
        if (bg->stretch && g_pCurrentRoom != nullptr) {
            sx = static_cast<float>(g_pCurrentRoom->m_width) / static_cast<float>(s->m_width);
            sy = static_cast<float>(g_pCurrentRoom->m_height) / static_cast<float>(s->m_height);
        }
        const int32_t ox = s->m_xorigin, oy = s->m_yorigin;
        // The sprite is shared with everything else that draws it, so its origin is cleared for
        // this one call only. Nothing may return between here and the two lines that put it back.
        s->m_xorigin = s->m_yorigin = 0;
        s->DrawTiled(static_cast<int>(bg->imageIndex), bg->htiled, bg->vtiled, blend, layer->m_xoffset,
                     layer->m_yoffset, sx, sy, static_cast<float>(b.left), static_cast<float>(b.top),
                     static_cast<float>(b.right - b.left), static_cast<float>(b.bottom - b.top), bg->alpha);
        s->m_xorigin = ox;
        s->m_yorigin = oy;
        return;
    }
    // No sprite: the element's colour over the whole target.
    float view[16], proj[16], world[16], identity[16];
    GetMatrix(MATRIX_VIEW, view);
    GetMatrix(MATRIX_PROJECTION, proj);
    GetMatrix(MATRIX_WORLD, world);
    MatrixIdentity(identity);
    // What is already batched has to go out under the old matrices and state before either
    // changes.
    GR_FlushBatch();
    // With three identity matrices, coordinates are clip space itself, so the rectangle from -1 to
    // 1 covers the target whatever the view or camera.
    SetMatrices(identity, identity, identity);
    GPUPushState(&g_GPUState);
    GPUSetState(&g_GPUState, 8, 0);
    const float savedAlpha = DrawGetAlpha();
    const float savedDepth = GetDepth();
    // Brings alpha to whole steps of 1/255 within 0 to 1: 0.5 gives 127.5, cut to 127 and so about
    // 0.498, while 1.2 gives 306 and is held at 255.
    float a = std::trunc(bg->alpha * 255.0f);
    a = a < 0.0f ? 0.0f : (a > 255.0f ? 255.0f : a);
    DrawSetAlpha(a / 255.0f);
    // At z 1 of clip space: the layer's own depth (newer data draws at it)
    // would lie outside clip space with these matrices.
    SetDepth(1.0f);
    DrawRectangleColour(-1.0f, -1.0f, 1.0f, 1.0f, blend, blend, blend, blend, false);
    // The rectangle must leave the batch while the identity matrices and the pushed state still
    // apply.
    GR_FlushBatch();
    DrawSetAlpha(savedAlpha);
    SetDepth(savedDepth);
    SetMatrices(world, view, proj);
    GPUPopState(&g_GPUState);
}

// A negative scale makes w or h negative, hence the minimum and maximum: x 100 with w -32 covers
// 68 to 100. The comparisons are strict, so a tile that just touches the edge is still drawn.
bool TileCulled(const SViewBounds& b, float x, float y, float w, float h) {
    const float x1 = x + w, y1 = y + h;
    return std::fmin(x, x1) > static_cast<float>(b.right) || std::fmin(y, y1) > static_cast<float>(b.bottom) ||
           std::fmax(x, x1) < static_cast<float>(b.left) || std::fmax(y, y1) < static_cast<float>(b.top);
}

void DrawTileElement(const SViewBounds& b, CLayer* layer, CLayerTileElement* t) {
    if (!t->m_visible || !Sprite_Exists(t->m_sprite)) return;
    const float x = layer->m_xoffset + t->m_x, y = layer->m_yoffset + t->m_y;
    if (TileCulled(b, x, y, static_cast<float>(t->m_width) * t->m_xscale, static_cast<float>(t->m_height) * t->m_yscale))
        return;
    Sprite_Data(t->m_sprite)
        ->DrawPart(0, static_cast<uint32_t>(t->m_blend) & 0xFFFFFFu, static_cast<float>(t->m_left),
                   static_cast<float>(t->m_top), static_cast<float>(t->m_width), static_cast<float>(t->m_height), x, y,
                   t->m_xscale, t->m_yscale, t->m_alpha);
}

// Called twice for a view, for the backgrounds behind the instances and then for the foregrounds,
// so each entry is drawn in exactly one of the two calls at most.
void DrawLegacyBackgrounds(const SViewBounds& b, const CRoom* room, bool foreground) {
    for (const SRoomBackground& bg : room->m_backgrounds) {
        if (!bg.visible || bg.foreground != foreground || !Background_Exists(bg.index)) continue;
        Background_Data(bg.index)->DrawTiled(bg.tileH, bg.tileV, bg.blend, bg.x, bg.y, bg.scaleX, bg.scaleY,
                                             static_cast<float>(b.left), static_cast<float>(b.top),
                                             static_cast<float>(b.right - b.left),
                                             static_cast<float>(b.bottom - b.top), bg.alpha);
    }
}

}  // namespace

// Runs a layer's begin or end script, with -1 meaning none. While it runs, the event context
// carries the layer's id in its object field; the previous context is put back whole, because this
// may happen inside another event.
void RunLayerScript(int32_t layerId, int32_t script, int32_t type, int32_t subtype) {
    if (script == -1) return;
    // The script needs an instance to run as self and other; if neither source has one, it is
    // skipped.
    CInstance* self = g_ScriptObjectRuntime ? AsInstance(g_pGlobalObject) : LayerScriptInstance();
    if (self == nullptr) return;
    const EventContext saved = g_CurrentEventContext;
    g_CurrentEventContext.object = layerId;
    g_CurrentEventContext.type = type;
    g_CurrentEventContext.subtype = subtype;
    RValue result;
    RValue_SetUndefined(&result);
    Script_Perform(script, self, self, 0, &result, nullptr);
    // The script's return value is not used, but whatever it holds has to be released.
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    g_CurrentEventContext = saved;
}

void PerformDrawEvent(const SViewBounds& bounds, int32_t type, int32_t subtype) {
    WalkDrawEvent(bounds, type, subtype, [] {});
}

// Clears the window as late as possible: right before the first instance that really has the
// event. Layer begin scripts that run earlier do not cause it. If no instance answers, false is
// returned and DrawRoom clears before the post-draw pass instead.
bool PerformPreDrawEvent(const SViewBounds& bounds, int32_t type, int32_t subtype, bool mayClear) {
    bool cleared = false;
    WalkDrawEvent(bounds, type, subtype, [&] {
        if (mayClear && !cleared) {
            ClearWindowColour();
            cleared = true;
        }
    });
    return cleared;
}

void DrawInstanceDefault(CInstance* inst, DrawEventMemo& memo) {
    // Skeleton sprites drawn meanwhile pose this instance's own skeleton.
    CurrentDrawInstanceScope drawing(inst);
    // A draw event replaces the default drawing altogether, so an instance whose event draws
    // nothing stays invisible. The memo passed in must be used for this event only.
    if (HasEvent(memo, inst, EV_DRAW, EV_DRAW_NORMAL)) {
        PerformEventMemo(&memo.run, inst, EV_DRAW, EV_DRAW_NORMAL, true);
        return;
    }
    if (!Sprite_Exists(inst->i_spriteindex)) return;
    CSprite* s = Sprite_Data(inst->i_spriteindex);
    // An instance without scale, rotation, tint or transparency takes the simpler call. Both calls
    // get a whole image number: index 2.7 shows image 2.
    if (inst->i_imagescalex == 1.0f && inst->i_imagescaley == 1.0f && inst->i_imageangle == 0.0f &&
        inst->i_imageblend == 0xFFFFFFu && inst->i_imagealpha == 1.0f)
        s->DrawSimple(static_cast<int>(std::floor(inst->i_imageindex)), inst->i_x, inst->i_y);
    else
        s->Draw(static_cast<int>(inst->i_imageindex), inst->i_imageblend, inst->i_x, inst->i_y, inst->i_imagescalex,
                inst->i_imagescaley, inst->i_imageangle, inst->i_imagealpha);
}

void DrawLayers(const SViewBounds& b) {
    CRoom* room = g_pCurrentRoom;
    if (room == nullptr) return;
    DrawEventMemo memo;
    // Tilemap elements take their area from this setting and not from a parameter, so it has to be
    // made for each view before the walk.
    Tilemap_SetDrawArea(b.left, b.top, b.right, b.bottom);
    // Draw events may move or free layers and elements: the walk goes on
    // from the steps it keeps (SLayerWalk).
    SLayerWalk walk;
    // The list runs from the last layer to the first, so the last one is painted first and later
    // ones go over it.
    for (CLayer* layer = room->m_layers.m_pLast; layer != nullptr; layer = walk.nextLayer) {
        walk.layer = layer;
        walk.nextLayer = layer->m_pPrev;
        if (!layer->m_visible) continue;
        // A forced depth takes the place of the depth of every layer, but does not change the
        // order in which they are drawn.
        SetDepth(static_cast<float>(LayerIsDrawDepthForced() ? LayerGetForcedDepth() : layer->m_depth));
        const int32_t layerId = layer->m_id, shader = layer->m_shaderID;
        if (shader != -1) Shader_SetByIndex(shader);
        RunLayerScript(layerId, layer->m_beginScript, EV_DRAW, 0);
        for (CLayerElementBase* e = walk.layer != nullptr ? layer->m_pFront : nullptr; e != nullptr;
             e = walk.nextElement) {
            walk.nextElement = e->m_pNext;
            switch (e->m_type) {
                case eLayerElementType_Background:
                    DrawBackgroundElement(b, layer, static_cast<CLayerBackgroundElement*>(e));
                    break;
                case eLayerElementType_Instance: {
                    CInstance* inst = ElementInstance(e);
                    // A plain break would only leave the switch; the jump ends the element loop,
                    // yet still reaches the end script and the shader reset.
                    if (inst != nullptr && inst->i_deactivated) goto layerDone;
                    if (Drawable(inst)) DrawInstanceDefault(inst, memo);
                    break;
                }
                case eLayerElementType_Sprite: {
                    auto* s = static_cast<CLayerSpriteElement*>(e);
                    if (Sprite_Exists(s->m_sprite))
                        Sprite_Data(s->m_sprite)
                            ->Draw(static_cast<int>(s->m_imageIndex), static_cast<uint32_t>(s->m_blend) & 0xFFFFFFu,
                                   layer->m_xoffset + s->m_x, layer->m_yoffset + s->m_y, s->m_xscale, s->m_yscale,
                                   s->m_angle, s->m_alpha);
                    break;
                }
                case eLayerElementType_Tilemap:
                    // Passes the depth in force at this moment, which a script or an earlier draw
                    // event on the layer may have changed since it was set from the layer.
                    DrawTilemap(Tilemap_GetDrawArea(), layer, static_cast<CLayerTilemapElement*>(e), 0.0f, 0.0f,
                                GetDepth());
                    break;
                case eLayerElementType_Tile:
                    DrawTileElement(b, layer, static_cast<CLayerTileElement*>(e));
                    break;
                case eLayerElementType_ParticleSystem:
                    PartSystemDrawAutomatic(static_cast<CLayerParticleElement*>(e)->m_systemID);
                    break;
                default:
                    break;
            }
        }
    layerDone:
        // A layer destroyed on the way has no end script left to run.
        if (walk.layer != nullptr) RunLayerScript(layerId, layer->m_endScript, EV_DRAW, 0);
        // Comes after the end script, so that the script still draws with the layer's shader.
        if (shader != -1) Shader_SetByIndex(-1);
    }
    GR_FlushBatch();
}

namespace {
// The next instance to draw, from `inst` back towards the first.
CInstance* NextDrawable(CInstance* inst) {
    while (inst != nullptr && (inst->i_marked || inst->i_deactivated || !inst->i_visible)) inst = inst->m_pPrev;
    // Leaves out the test for an object, which Drawable makes again in DrawByDepth before the
    // instance is drawn.
    return inst;
}

// The counterpart of DrawTileElement for rooms without layers: the image comes from a background,
// and no layer offset is added.
void DrawRuntimeTile(const SViewBounds& b, const SRoomTile& t) {
    if (!Background_Exists(t.background)) return;
    if (TileCulled(b, t.x, t.y, static_cast<float>(t.width) * t.xscale, static_cast<float>(t.height) * t.yscale))
        return;
    Background_Data(t.background)
        ->DrawPart(static_cast<uint32_t>(t.blend) & 0xFFFFFFu, static_cast<float>(t.left), static_cast<float>(t.top),
                   static_cast<float>(t.width), static_cast<float>(t.height), t.x, t.y, t.xscale, t.yscale, t.alpha);
}
}  // namespace

// Merges three sequences, each already in descending depth, by drawing whichever has the highest
// depth next. With instances at 50 and 10, particles at 50 and a tile at 50, the order is the
// first instance, the particles, the tile, then the second instance.
void DrawByDepth(const SViewBounds& b) {
    CRoom* room = g_pCurrentRoom;
    if (room == nullptr) return;
    room->CompactTiles();
    // Instances from the last to the first, the runtime tiles (sorted by
    // descending depth) and the particle systems merged by depth; at equal
    // depths the instance first, then the particles, then the tile.
    CInstance* inst = NextDrawable(room->m_lists.activeLast);
    int32_t tile = 0;
    DrawEventMemo memo;
    // Particle-system depths, highest first; -1e8 or below: no more.
    float particles = PartSystemMaxDrawDepth();
    for (;;) {
        while (tile < room->m_tileCount && !room->m_pTiles[tile].visible) ++tile;
        const bool tileLeft = tile < room->m_tileCount;
        const bool particlesLeft = particles > -1e8f;
        if (inst == nullptr && !tileLeft && !particlesLeft) break;
        // The strict comparison lets an instance of equal depth go before the particles, and the
        // other one lets the particles go before a tile of equal depth.
        if (particlesLeft && (inst == nullptr || particles > inst->i_depth) &&
            (!tileLeft || particles >= room->m_pTiles[tile].depth)) {
            // Depths are capped at 11000 for drawing, which stays below the 12000 DrawTheRoom uses
            // for the backgrounds. The merge compares uncapped values, so something at 15000 still
            // comes before something at 13000.
            SetDepth(std::fmin(particles, 11000.0f));
            PartSystemDrawAtDepth(particles);
            particles = PartSystemNextDrawDepth(particles);
            continue;
        }
        if (tileLeft && (inst == nullptr || room->m_pTiles[tile].depth > inst->i_depth)) {
            const SRoomTile t = room->m_pTiles[tile++];
            SetDepth(std::fmin(t.depth, 11000.0f));
            DrawRuntimeTile(b, t);
            continue;
        }
        // The instance cannot be null here: when none is left, one of the two branches above has
        // taken the turn or the loop has ended.
        CInstance* prev = inst->m_pPrev;
        // Drops an instance without an object, which NextDrawable lets through.
        if (Drawable(inst)) {
            SetDepth(std::fmin(inst->i_depth, 11000.0f));
            DrawInstanceDefault(inst, memo);
        }
        inst = NextDrawable(prev);
    }
    GR_FlushBatch();
}

// Expects the target, viewport and matrices to be set already; DrawRoom calls it once per visible
// view, or once when views are off.
void DrawTheRoom(const SViewBounds& b) {
    const ProfilerSectionScope section(kSectionDrawTheRoom);
    CRoom* room = g_pCurrentRoom;
    if (room == nullptr) return;
    SetCurrentBounds(b);
    if (room->m_showColour)
        GR_ClearByQuad(room->m_colour | 0xFF000000u, 0, 3, 1.0f);
    else if (Views_UseCameras() || Get3DMode())
        GR_ClearByQuad(0, 0, 2, 1.0f);
    PerformDrawEvent(b, EV_DRAW, EV_DRAW_BEGIN);
    if (RoomHasLayers(room)) {
        DrawLayers(b);
    } else {
        // Without layers fixed depths frame the room: backgrounds at 12000, instances, tiles and
        // particles at 11000 or less, foregrounds at -12000, and the draw-end events start at
        // -13000.
        SetDepth(12000.0f);
        DrawLegacyBackgrounds(b, room, false);
        DrawByDepth(b);
        SetDepth(-12000.0f);
        DrawLegacyBackgrounds(b, room, true);
        SetDepth(-13000.0f);
    }
    PerformDrawEvent(b, EV_DRAW, EV_DRAW_END);
}

// Fits a source of sw by sh into the rectangle and centres it. A 640 by 480 surface in a 1920 by
// 1080 window has r = 1.333; 1920 / r = 1440 exceeds 1080, so the width becomes 1440 and x becomes
// 240.
void ApplicationSurfacePlacement(float sw, float sh, float x, float y, float w, float h, bool keepAspect,
                                 float out[4]) {
    out[0] = x;
    out[1] = y;
    out[2] = w;
    out[3] = h;
    // The full rectangle filled in above stands when the aspect is not kept, or when a size is not
    // positive and would spoil the divisions below.
    if (!keepAspect || sw <= 0.0f || sh <= 0.0f) return;
    const float r = sw / sh;
    // The width is the limit here, so there is room above and below: 640 by 360 in 1000 by 1000
    // gives a height of 562.5 and a y of 218.75.
    if (w / r < h) {
        out[3] = w * sh / sw;
        out[1] = y + (h - out[3]) * 0.5f;
    } else if (w / r > h) {
        out[2] = r * h;
        out[0] = x + (w - out[2]) * 0.5f;
    }
}

void DrawApplicationSurface(int32_t texture, float x, float y, float width, float height, bool keepAspect,
                            bool opaque) {
    // Done before the texture is checked, so earlier drawing goes out under its own state even if
    // nothing is drawn here.
    GR_FlushBatch();
    if (texture < 0 || !TextureValid(texture)) return;
    GLTexture* t = TextureGetGL(texture);
    if (t == nullptr) return;
    if (opaque) {
        GPUPushState(&g_GPUState);
        for (int id : {8, 1, 21, 13, 12, 5, 25}) GPUSetState(&g_GPUState, id, 0);
    }
    float p[4];
    ApplicationSurfacePlacement(static_cast<float>(t->width), static_cast<float>(t->height), x, y, width, height,
                                keepAspect, p);
    DrawTexturedQuadStretched(texture, 0xFFFFFF, p[0], p[1], p[2], p[3], 1.0f);
    // The quad has to be sent before the pushed state is popped, or it would be drawn with the
    // game's settings.
    GR_FlushBatch();
    if (opaque) GPUPopState(&g_GPUState);
}

// ------------------------------------------------------------------ GUI

void GUI_SetSize(int32_t width, int32_t height) {
    s_guiWidth = width;
    s_guiHeight = height;
    // A fixed size and the maximise mode exclude each other: each setter clears what the other one
    // set, so the last call decides.
    s_guiMaximise = false;
    s_guiOffsetX = s_guiOffsetY = kUnsetOffset;
    s_guiScaleX = s_guiScaleY = 1.0f;
    // Inside the GUI pass the new size counts for the very next thing drawn; otherwise it waits
    // for the next SetGUITransform.
    if (s_guiPass) UpdateGUIMatrix();
}

void GUI_SetMaximise(float xscale, float yscale, double xoffset, double yoffset) {
    s_guiMaximise = true;
    s_guiWidth = s_guiHeight = -1;
    s_guiScaleX = xscale;
    s_guiScaleY = yscale;
    s_guiOffsetX = xoffset;
    s_guiOffsetY = yoffset;
    if (s_guiPass) UpdateGUIMatrix();
}

// Unlike the two setters, this does not touch the matrix of a running pass; the defaults count
// from the next time the transform is applied.
void GUI_Reset() {
    s_guiWidth = s_guiHeight = -1;
    s_guiMaximise = false;
    s_guiOffsetX = s_guiOffsetY = kUnsetOffset;
    s_guiScaleX = s_guiScaleY = 1.0f;
}

void RoomDraw_ResetDisplaySettings() {
    GUI_Reset();
    s_guiPass = false;
    g_PortScaleX = g_PortScaleY = 1.0f;
}

void GUI_GetSize(int32_t* width, int32_t* height) {
    *width = s_guiWidth;
    *height = s_guiHeight;
}

bool GUI_PassRunning() { return s_guiPass; }
// Points at the module's own array, whose contents change each time the GUI matrix is applied; a
// caller that needs them longer has to copy them.
const float* GUI_InverseMatrix() { return s_guiInverse; }

// Works out the GUI's view matrix and the matrix from window pixels back to GUI units, and writes
// only to out. A GUI of 960 by 540 filling a window of 1920 by 1080 gets scale 2 and offset -960,
// -540, so GUI point 480, 270 lands at 0, 0, the middle of the view.
void ComputeGUITransform(SGUITransform* out) {
    int ww, wh;
    WindowSize(&ww, &wh);
    int aw, ah;
    AppSurface_GetSize(&aw, &ah);
    // Each axis is decided separately, so one may be fixed while the other follows the surface.
    float gw = static_cast<float>(s_guiWidth < 0 ? aw : s_guiWidth);
    float gh = static_cast<float>(s_guiHeight < 0 ? ah : s_guiHeight);
    float p[4] = {0.0f, 0.0f, static_cast<float>(ww), static_cast<float>(wh)};
    if (AppSurface_InUse())
        ApplicationSurfacePlacement(static_cast<float>(aw), static_cast<float>(ah), 0.0f, 0.0f,
                                    static_cast<float>(ww), static_cast<float>(wh), WindowGetKeepAspect(), p);
    if (s_guiMaximise) {
        // View space has its origin at the window's centre, so half the window is taken off to
        // count the offset from the top left corner.
        out->tx = static_cast<float>((s_guiOffsetX == kUnsetOffset ? -0.0 : s_guiOffsetX) - std::floor(ww * 0.5));
        out->ty = static_cast<float>((s_guiOffsetY == kUnsetOffset ? -0.0 : s_guiOffsetY) - std::floor(wh * 0.5));
        out->sx = s_guiScaleX;
        out->sy = s_guiScaleY;
    } else {
        // A GUI size of 0 (or a zero-sized surface) would divide by zero:
        // such an axis keeps the scale 1.
        out->sx = gw > 0.0f ? p[2] / gw : 1.0f;
        out->sy = gh > 0.0f ? p[3] / gh : 1.0f;
        // Half the placed width is enough because the placement is centred: 1440 in a window of
        // 1920 gives -720, which is pixel 240, the surface's left edge.
        out->tx = -std::floor(p[2] * 0.5f);
        out->ty = -std::floor(p[3] * 0.5f);
    }
    // The inverse below divides by both scales, and GUI_SetMaximise may have been given a zero.
    if (out->sx == 0.0f) out->sx = 1.0f;
    if (out->sy == 0.0f) out->sy = 1.0f;
    float s[16], t[16];
    MatrixScaling(s, out->sx, out->sy, 1.0f);
    MatrixTranslation(t, out->tx, out->ty, 1.0f);
    // Scaling comes first and the translation second, so tx and ty are in window pixels and are
    // not scaled themselves.
    MatrixMultiply(out->matrix, s, t);
    MatrixScaling(s, 1.0f / out->sx, 1.0f / out->sy, 1.0f);
    // Moves the origin back from the window's centre to its corner. With a window of 1920, tx -720
    // and sx 2.25, pixel 240 gives 240 / 2.25 - 240 / 2.25 = 0, the GUI's left edge.
    MatrixTranslation(t, -(static_cast<float>(ww) * 0.5f + out->tx) / out->sx,
                      -(static_cast<float>(wh) * 0.5f + out->ty) / out->sy, -1.0f);
    MatrixMultiply(out->inverse, s, t);
}

namespace {
// Applies the view matrix, its inverse and the culling bounds in every case; viewport and
// projection only when full is set, as at the start of the pass.
void ApplyGUIMatrix(bool full) {
    int ww, wh;
    WindowSize(&ww, &wh);
    SGUITransform g;
    ComputeGUITransform(&g);
    std::memcpy(s_guiInverse, g.inverse, sizeof s_guiInverse);
    if (full) {
        SetViewPort(0, 0, ww, wh);
        float proj[16];
        MatrixOrtho(proj, static_cast<float>(ww), -static_cast<float>(wh) * GR_GetRenderTargetFlip(), 1.0f, 32000.0f);
        SetMatrix(MATRIX_PROJECTION, proj);
    }
    SetMatrix(MATRIX_VIEW, g.matrix);
    // What the GUI shows, in GUI units: GUI sprites are culled against it.
    SetCurrentBounds(SViewBounds{static_cast<int32_t>(std::floor((-ww * 0.5f - g.tx) / g.sx)),
                                 static_cast<int32_t>(std::floor((-wh * 0.5f - g.ty) / g.sy)),
                                 static_cast<int32_t>(std::ceil((ww * 0.5f - g.tx) / g.sx)),
                                 static_cast<int32_t>(std::ceil((wh * 0.5f - g.ty) / g.sy))});
}
}  // namespace

void SetGUITransform() { ApplyGUIMatrix(true); }

// Returns false and changes nothing outside the GUI pass, which tells the caller that the view is
// still to be set up.
bool RoomDraw_RestoreGUIView() {
    if (!s_guiPass) return false;
    SetGUITransform();
    return true;
}
// For a change of size or scale during the pass, where the viewport and projection are already in
// place.
void UpdateGUIMatrix() { ApplyGUIMatrix(false); }

// ---------------------------------------------------------------- frame

namespace {
// A count and not a flag, so that the end of a nested DrawRoom does not make the outer one look
// finished.
int s_drawRoomDepth = 0;
// The destructor lowers the count on every way out of DrawRoom, the early return for an unbalanced
// stack included.
struct DrawRoomScope {
    DrawRoomScope() { ++s_drawRoomDepth; }
    ~DrawRoomScope() { --s_drawRoomDepth; }
};
}  // namespace

bool DrawRoom_Running() { return s_drawRoomDepth > 0; }

void DrawRoom() {
    const ProfilerSectionScope section(kSectionDrawRoom);
    CRoom* room = g_pCurrentRoom;
    if (room == nullptr) return;
    const DrawRoomScope running;
    const bool cameras = Views_UseCameras();
    // Has to come before anything asks for the surface: whether it is in use, its size and its
    // texture all depend on this call.
    AppSurface_Prepare();
    const bool useSurface = AppSurface_InUse();
    // Taken before the application surface is pushed, so the check after the post-draw pass can
    // tell whether every target set since then was taken down again.
    const int baseDepth = GR_RenderTarget_Depth();
    int ww, wh;
    WindowSize(&ww, &wh);
    const SViewBounds window{0, 0, ww, wh};

    // In camera-and-layer mode the pre-draw pass is drawn without the game's
    // 3D mode.
    const bool preDrawDepthMode = Get3DMode();
    if (cameras) Set3DModeFlag(false);
    SetViewPort(0, 0, ww, wh);
    if (cameras)
        SetViewArea(0.0f, 0.0f, static_cast<float>(ww), static_cast<float>(wh), 0.0f);
    else
        SetViewMatrices(0.0f, 0.0f, static_cast<float>(ww), static_cast<float>(wh), 0.0f);
    g_PortScaleX = g_PortScaleY = 1.0f;
    const bool cleared = PerformPreDrawEvent(window, EV_DRAW, EV_DRAW_PRE, room->m_clearDisplay && useSurface);
    if (cameras) Set3DModeFlag(preDrawDepthMode);

    // Remembers whether the push worked, so that the reset after the views is made only for a
    // target that was really set.
    const bool onSurface = useSurface && AppSurface_SetTarget();
    UpdateViews();
    // DrawByDepth relies on the tiles being in descending depth; sorting once here serves all
    // views.
    if (!RoomHasLayers(room)) room->SortTiles();
    int aw, ah;
    AppSurface_GetSize(&aw, &ah);

    if (room->m_enableViews) {
        if (room->m_clearViewBackground) ClearWindowColour();
        for (int i = 0; i < ROOM_VIEW_COUNT; ++i) {
            g_CurrentView = i;
            const CView& v = room->m_views[i];
            if (!v.visible) continue;
            // Kept so that each view starts from the same port scale, whatever its surface or its
            // events did to it; both are put back after the view.
            const float sx = g_PortScaleX, sy = g_PortScaleY;
            // A view with a surface of its own draws into it; one whose
            // surface does not exist draws through its port.
            bool viewSurface = false;
            if (v.surface != -1 && SurfaceExists(v.surface)) {
                // Anything batched belongs to the target in use so far and has to be sent before
                // the switch.
                GR_FlushBatch();
                viewSurface = SurfaceSetTarget(0, v.surface);
            }
            if (viewSurface) {
                // A view with its own surface fills all of it, and the port position and size are
                // ignored.
                SetViewPort(0, 0, SurfaceGetWidth(v.surface), SurfaceGetHeight(v.surface));
            } else {
                // Ports are scaled and then cut to whole pixels: a width of 321 at scale 0.5
                // becomes 160.
                SetViewPort(static_cast<int>(static_cast<float>(v.portX) * sx),
                            static_cast<int>(static_cast<float>(v.portY) * sy),
                            static_cast<int>(static_cast<float>(v.portW) * sx),
                            static_cast<int>(static_cast<float>(v.portH) * sy));
            }
            if (cameras) {
                g_CameraManager.SetActiveCamera(v.cameraId);
                if (CCamera* c = g_CameraManager.GetActiveCamera()) {
                    c->BeginScript();
                    // Asked for again because the begin script may have switched or removed the
                    // active camera, and c may no longer be the one to apply.
                    if (CCamera* active = g_CameraManager.GetActiveCamera()) active->Apply();
                }
            } else {
                SetViewMatrices(v.viewX, v.viewY, v.viewW, v.viewH, v.angle);
            }
            // The bounds are read only now, after the camera or view set-up above has put its
            // matrices in place.
            DrawTheRoom(CurrentDeviceBounds());
            if (viewSurface) SurfaceResetTarget();
            g_PortScaleX = sx;
            g_PortScaleY = sy;
            if (cameras) {
                // Fetched anew for the same reason: the view's events ran in between. The end
                // script runs after the view's own surface has been reset.
                if (CCamera* c = g_CameraManager.GetActiveCamera()) c->EndScript();
                g_CameraManager.SetActiveCamera(-1);
            }
        }
        GR_FlushBatch();
    } else {
        g_CurrentView = 0;
        GR_FlushBatch();
        // Without views the whole room is fitted to the surface: a room 1280 wide on a surface 640
        // wide is drawn at half size.
        SetViewPort(0, 0, aw, ah);
        if (cameras)
            SetViewArea(0.0f, 0.0f, static_cast<float>(room->m_width), static_cast<float>(room->m_height), 0.0f);
        else
            SetViewMatrices(0.0f, 0.0f, static_cast<float>(room->m_width), static_cast<float>(room->m_height), 0.0f);
        DrawTheRoom(CurrentDeviceBounds());
    }
    g_CurrentView = 0;
    // The post-draw events and all that follows go to the window, so the surface must be left
    // first.
    if (onSurface) AppSurface_ResetTarget();

    // The window's own projection is 2D whatever 3D mode the game left on:
    // through its perspective the application surface would lie behind the
    // eye.
    const bool depthMode = Get3DMode();
    Set3DModeFlag(false);
    SetViewPort(0, 0, ww, wh);
    SetViewMatrices(0.0f, 0.0f, static_cast<float>(ww), static_cast<float>(wh), 0.0f);
    const float psx = g_PortScaleX, psy = g_PortScaleY;
    g_PortScaleX = g_PortScaleY = 1.0f;
    // Makes up for the clear that the pre-draw pass left undone when no instance had that event.
    if (room->m_clearDisplay && useSurface && !cleared) ClearWindowColour();
    PerformDrawEvent(window, EV_DRAW, EV_DRAW_POST);
    if (SurfaceStackWords() != 0 || GR_RenderTarget_Depth() != baseDepth) {
        Error_Show_Action("Unbalanced surface stack. You MUST use surface_reset_target() for each set.", false);
        // The targets left set are taken down, so that the next frame starts
        // from the window and the stacks do not grow frame after frame.
        while (SurfaceStackWords() != 0)
            if (!SurfaceResetTarget()) break;
        SurfaceClearStack();
        while (GR_RenderTarget_Depth() > baseDepth)
            if (!GR_RenderTarget_Pop()) break;
        // The game's 3D mode outlives the frame it broke.
        Set3DModeFlag(depthMode);
        // The frame ends here: no application surface copy, no GUI events and no cursor, and the
        // port scales stay at 1.
        return;
    }
    g_PortScaleX = psx;
    g_PortScaleY = psy;
    if (cameras) SetDepth(0.0f);
    // When automatic drawing is off, the surface is not copied here and the game's own events have
    // to show it.
    if (useSurface && AppSurface_DrawAutomatically())
        DrawApplicationSurface(AppSurface_Texture(), 0.0f, 0.0f, static_cast<float>(ww), static_cast<float>(wh),
                               WindowGetKeepAspect(), true);
    Set3DModeFlag(depthMode);
    // Read before 3D mode is switched off and set again as the very last mode, so whatever those
    // switches do to it does not outlast the frame.
    const bool perspective = GetPerspective();
    Set3DMode(false);
    if (!cameras) SetDepth(0.0f);

    // Raised before the transform and the events, so that a GUI size set inside an event is
    // applied right away.
    s_guiPass = true;
    SetGUITransform();
    const SViewBounds gui = CurrentDeviceBounds();
    PerformDrawEvent(gui, EV_DRAW, EV_DRAW_GUI_BEGIN);
    PerformDrawEvent(gui, EV_DRAW, EV_DRAW_GUI);
    PerformDrawEvent(gui, EV_DRAW, EV_DRAW_GUI_END);
    s_guiPass = false;

    const GameScoreState* score = g_BuiltinVariableLinks.scoreState;
    if (score != nullptr && Sprite_Exists(score->cursorSprite)) {
        float view[16];
        // The cursor ignores the GUI scale: only half the window is taken off, so mouse pixel 0, 0
        // is the top left corner. A z of 16000 lies within the projection's range of 1 to 32000.
        MatrixTranslation(view, -static_cast<float>(ww) * 0.5f, -static_cast<float>(wh) * 0.5f, 16000.0f);
        SetMatrix(MATRIX_VIEW, view);
        // The pointer is drawn wherever it is, whatever the bounds say.
        const bool culling = !GR_Get2DView();
        GR_Set2DView(true);
        Sprite_Data(score->cursorSprite)
            ->Draw(g_CursorImageCounter, 0xFFFFFF, static_cast<float>(g_IOFrame.mouseX[0]),
                   static_cast<float>(g_IOFrame.mouseY[0]), 1.0f, 1.0f, 0.0f, 1.0f);
        // The cursor must be sent before the 2D view flag goes back to its former value.
        GR_FlushBatch();
        GR_Set2DView(!culling);
    }

    Set3DMode(depthMode);
    SetPerspective(perspective);
    g_CurrentView = 0;
}
