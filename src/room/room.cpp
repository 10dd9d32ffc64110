#include "room/room.h"

#include <cmath>
#include <cstring>

#include "vm/code_list.h"
#include "vm/code_object.h"
#include "value/abi/event_context.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/data_bytes.h"
#include "foundation/timing.h"
#include "world/header_chunk.h"
#include "world/event/event.h"
#include "world/instance/id_table_leave.h"
#include "world/instance/instance.h"
#include "world/object/object.h"
#include "room/camera/camera.h"
#include "room/camera/view_area.h"
#include "room/room_table.h"
#include "room/collision/collision_tree.h"
#include "room/layers/layer_data.h"
#include "room/layers/layer_manager.h"
#include "room/live_rooms.h"
#include "world/instance/instance_set_stamp.h"
#include "sprite/background.h"

CRoom* g_pCurrentRoom = nullptr;
RoomPhysicsLinks g_RoomPhysicsLinks{};
int32_t g_CurrentRoomIndex = -1;

void Room_SetCurrent(CRoom* room, int32_t index) {
    g_pCurrentRoom = room;
    g_CurrentRoomIndex = index;
    g_pCurrentRoomLists = room != nullptr ? &room->m_lists : nullptr;
    InstanceSet_Changed();  // `all` names another room's instances
}

namespace {

constexpr uint64_t kEntrySize = 88;        // up to the physics fields' end
constexpr uint64_t kLayerFieldEnd = 92;    // with the layer-data offset
constexpr uint64_t kBackgroundSize = 40;
constexpr uint64_t kViewSize = 56;
constexpr uint64_t kInstanceSize = 40;
constexpr uint64_t kTileSize = 48;
// Every list entry is at least this long, which bounds a list's count by the
// file size before anything is allocated.
constexpr uint64_t kMinListEntry = 4;

char* CopyText(const char* text) {
    const size_t len = strlen(text);
    char* copy = static_cast<char*>(MM_ALLOC(len + 1));
    memcpy(copy, text, len + 1);
    return copy;
}

int32_t I32(const uint8_t* p) { return static_cast<int32_t>(LoadU32(p)); }
float F32(const uint8_t* p) {
    const uint32_t bits = LoadU32(p);
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

// A truncated whole number for a float that may be anything a damaged file
// holds (NaN and out-of-range values give 0 rather than undefined behaviour).
int32_t TruncateToInt(float f) {
    if (!(f > -2147483648.0f && f < 2147483648.0f)) return 0;
    return static_cast<int32_t>(f);
}

// A list at file offset `list`: u32 count, then that many u32 offsets of
// entries of entrySize bytes, each inside the file. Fills count and the start
// of the offset words.
bool ReadList(const uint8_t* file, uint64_t fileSize, uint64_t list, uint64_t entrySize, const char* what,
              uint32_t* count, const uint8_t** offsets) {
    if (!ReadU32At(file, fileSize, list, count)) {
        return ReportBadChunk("ROOM", "the %s list at %llu lies outside the file", what,
                              static_cast<unsigned long long>(list));
    }
    if (*count > (fileSize - list - 4) / kMinListEntry) {
        return ReportBadChunk("ROOM", "the %s list at %llu holds %u entries, more than the file has room for", what,
                              static_cast<unsigned long long>(list), *count);
    }
    *offsets = file + list + 4;
    for (uint32_t i = 0; i < *count; ++i) {
        const uint32_t at = LoadU32(*offsets + 4ull * i);
        if (!RangeFits(fileSize, at, entrySize)) {
            return ReportBadChunk("ROOM", "%s %u of the list at %llu lies outside the file", what, i,
                                  static_cast<unsigned long long>(list));
        }
    }
    return true;
}

CCode* CodeFor(int32_t index) { return index < 0 ? nullptr : new CCode(index, 0); }

}  // namespace

CRoom::CRoom() { Clear(); }

namespace {

bool s_cleanUpOnDestroy = true;

int32_t LiveIndexOf(const CRoom* room) {
    for (int32_t i = 0; i < g_RoomArrayCount; ++i)
        if (g_ppRoomArray[i] == room) return i;
    return -1;
}

}  // namespace

void Room_SetCleanUpOnDestroy(bool on) { s_cleanUpOnDestroy = on; }

CRoom::~CRoom() {
    CRoom* previous = g_pCurrentRoom;
    const int32_t previousIndex = g_CurrentRoomIndex;
    const bool wasCurrent = previous == this;
    // Events that run meanwhile (and instance destructors) see this room.
    if (!wasCurrent) Room_SetCurrent(this, LiveIndexOf(this));
    // (No walk over the instances when no object has a clean-up event.)
    if (g_NewRuntime && s_cleanUpOnDestroy && Event_AnyObjectAnswers(EVENT_CLEANUP, 0)) {
        for (CInstance* i = m_lists.activeFirst; i != nullptr;) {
            CInstance* next = i->m_pNext;
            if (!i->i_marked && !i->i_deactivated && !i->i_persistent)
                PerformEvent(i, i, i->i_objindex, EVENT_CLEANUP, 0);
            i = next;
        }
    }
    Clear();
    MM_FREE(m_pName);
    m_pName = nullptr;
    if (wasCurrent) {
        Room_SetCurrent(nullptr, -1);
    } else {
        Room_SetCurrent(previous, previousIndex);
    }
}

void CRoom::FreeDefinition() {
    if (m_pDefinition == this) {
        // The stored instances' code belongs to the global code list.
        MM_FREE(m_pStoredInstances);
        MM_FREE(m_pStoredTiles);
        delete m_pCreationCode;
    }
    m_pStoredInstances = nullptr;
    m_storedInstanceCount = 0;
    m_pStoredTiles = nullptr;
    m_storedTileCount = 0;
    m_storedInstanceCapacity = 0;
    m_storedTileCapacity = 0;
    m_pCreationCode = nullptr;
    m_pDefinition = nullptr;
}

void CRoom::Clear() {
    // Layers let their bound instances go while those still exist.
    LayerClearRoom(this);
    // Instances first: their destructors may look at the room. When they are
    // all the id table holds, they leave it at once.
    {
        InstanceIdTableLeave leave(int64_t{m_lists.activeCount} + m_deactivatedCount);
        ClearActiveInstances(&leave);
        ClearDeactivatedInstances(&leave);
    }
    FreeDefinition();
    MM_FREE(m_pCaption);
    m_pCaption = nullptr;
    MM_FREE(m_pCreationCodeName);
    m_pCreationCodeName = nullptr;
    m_width = 640;
    m_height = 480;
    m_speed = 30;
    m_persistent = false;
    m_colour = 0xC0C0C0;
    m_showColour = true;
    m_physics = false;
    m_gravityX = m_gravityY = 0;
    m_pixelsToMetres = 0.0f;
    // After the instances: bodies of instances that left the room go with it.
    if (m_pPhysicsWorld != nullptr && g_RoomPhysicsLinks.destroyWorld != nullptr) {
        g_RoomPhysicsLinks.destroyWorld(m_pPhysicsWorld);
    }
    m_pPhysicsWorld = nullptr;
    m_format = 0;
    for (SRoomBackground& b : m_backgrounds) b = SRoomBackground{};
    m_enableViews = m_clearViewBackground = m_clearDisplay = false;
    for (CView& v : m_views) {
        g_CameraManager.DestroyCamera(v.cameraId);
        const int32_t surface = v.surface;
        v = CView{};
        v.surface = surface;
    }
    MM_FREE(m_pNewInstanceIds);
    m_pNewInstanceIds = nullptr;
    m_newInstanceCount = 0;
    FreeRuntimeTiles();
    m_lists.persistent = false;
}

bool CRoom::LoadFromChunk(const uint8_t* file, uint64_t fileSize, uint64_t entry) {
    Clear();
    if (!RangeFits(fileSize, entry, kEntrySize)) {
        return ReportBadChunk("ROOM", "the room entry at %llu runs past the end of the file",
                              static_cast<unsigned long long>(entry));
    }
    const uint8_t* e = file + entry;
    const uint32_t nameAt = LoadU32(e + 0);
    const uint32_t captionAt = LoadU32(e + 4);
    if (!NameFits(file, fileSize, nameAt)) {
        return ReportBadChunk("ROOM", "the name of the room entry at %llu is not a text inside the file",
                              static_cast<unsigned long long>(entry));
    }
    if (captionAt != 0 && !TextFits(file, fileSize, captionAt)) {
        return ReportBadChunk("ROOM", "the caption of room %s is not a text inside the file",
                              reinterpret_cast<const char*>(file + nameAt));
    }
    const char* name = reinterpret_cast<const char*>(file + nameAt);
    const uint32_t flags = LoadU32(e + 36);
    m_format = flags >> 16;
    if (m_format >= 2 && !RangeFits(fileSize, entry, kLayerFieldEnd)) {
        return ReportBadChunk("ROOM", "room %s has no room for its layer-data field", name);
    }

    // Every list is checked before anything is kept, so that a damaged entry
    // leaves the room as cleared.
    uint32_t bgCount, viewCount, instCount, tileCount;
    const uint8_t *bgs, *views, *insts, *tiles;
    if (!ReadList(file, fileSize, LoadU32(e + 40), kBackgroundSize, "background", &bgCount, &bgs) ||
        !ReadList(file, fileSize, LoadU32(e + 44), kViewSize, "view", &viewCount, &views) ||
        !ReadList(file, fileSize, LoadU32(e + 48), kInstanceSize, "instance", &instCount, &insts) ||
        !ReadList(file, fileSize, LoadU32(e + 52), kTileSize, "tile", &tileCount, &tiles)) {
        return false;
    }
    if (bgCount > ROOM_BACKGROUND_COUNT || viewCount > ROOM_VIEW_COUNT) {
        return ReportBadChunk("ROOM", "room %s has %u backgrounds and %u views; at most %d of each fit", name, bgCount,
                              viewCount, ROOM_BACKGROUND_COUNT);
    }

    m_pDefinition = this;
    MM_FREE(m_pName);
    m_pName = CopyText(name);
    m_pCaption = CopyText(captionAt != 0 ? reinterpret_cast<const char*>(file + captionAt) : "");
    m_width = I32(e + 8);
    m_height = I32(e + 12);
    m_speed = I32(e + 16);
    m_persistent = I32(e + 20) != 0;
    m_lists.persistent = m_persistent;
    m_colour = LoadU32(e + 24);
    m_showColour = I32(e + 28) != 0;
    m_pCreationCodeName = CopyText("");
    m_pCreationCode = CodeFor(I32(e + 32));
    m_enableViews = (flags & 1u) != 0;
    m_clearViewBackground = (flags & 2u) != 0;
    m_clearDisplay = (flags & 4u) == 0;
    m_physics = false;
    if (g_GameHeader.bytecodeVersion >= 6) {
        m_physics = I32(e + 56) != 0;
        m_gravityX = TruncateToInt(F32(e + 76));
        m_gravityY = TruncateToInt(F32(e + 80));
        m_pixelsToMetres = F32(e + 84);
        if (m_physics && g_RoomPhysicsLinks.createWorld != nullptr) {
            const int32_t rate = g_NewRuntime ? TruncateToInt(static_cast<float>(Timing_GetFPS(&g_GameTimer))) : m_speed;
            m_pPhysicsWorld = g_RoomPhysicsLinks.createWorld(rate, m_pixelsToMetres, static_cast<float>(m_gravityX),
                                                             static_cast<float>(m_gravityY));
        }
    }

    for (uint32_t k = 0; k < bgCount; ++k) {
        const uint8_t* b = file + LoadU32(bgs + 4ull * k);
        SRoomBackground& slot = m_backgrounds[k];
        slot.visible = I32(b + 0) != 0;
        slot.foreground = I32(b + 4) != 0;
        slot.index = I32(b + 8);
        slot.x = static_cast<float>(I32(b + 12));
        slot.y = static_cast<float>(I32(b + 16));
        slot.tileH = I32(b + 20) != 0;
        slot.tileV = I32(b + 24) != 0;
        slot.speedH = static_cast<float>(I32(b + 28));
        slot.speedV = static_cast<float>(I32(b + 32));
        slot.blend = 0xFFFFFF;
        slot.alpha = 1.0f;
        // The backgrounds are read before the rooms, so a stretched slot gets
        // its scales now; one whose background does not exist keeps 1.
        if (I32(b + 36) != 0 && Background_Exists(slot.index)) {
            const CBackground* image = Background_Data(slot.index);
            const int w = image->GetWidth(), h = image->GetHeight();
            if (w > 0) slot.scaleX = static_cast<float>(m_width) / static_cast<float>(w);
            if (h > 0) slot.scaleY = static_cast<float>(m_height) / static_cast<float>(h);
        }
    }
    for (uint32_t k = 0; k < viewCount; ++k) {
        const uint8_t* v = file + LoadU32(views + 4ull * k);
        CView& view = m_views[k];
        view.visible = I32(v + 0) != 0;
        view.viewX = static_cast<float>(I32(v + 4));
        view.viewY = static_cast<float>(I32(v + 8));
        view.viewW = static_cast<float>(I32(v + 12));
        view.viewH = static_cast<float>(I32(v + 16));
        view.portX = I32(v + 20);
        view.portY = I32(v + 24);
        view.portW = I32(v + 28);
        view.portH = I32(v + 32);
        view.borderH = I32(v + 36);
        view.borderV = I32(v + 40);
        view.speedH = I32(v + 44);
        view.speedV = I32(v + 48);
        view.follow = I32(v + 52);
        view.angle = 0.0f;
        if (Views_UseCameras()) view.cameraId = g_CameraManager.CreateCameraFromView(&view)->GetID();
    }
    if (instCount > 0) {
        m_pStoredInstances = static_cast<SStoredInstance*>(MM_ALLOC_CLEAR(sizeof(SStoredInstance) * instCount));
        m_storedInstanceCount = static_cast<int32_t>(instCount);
        for (uint32_t k = 0; k < instCount; ++k) {
            const uint8_t* p = file + LoadU32(insts + 4ull * k);
            SStoredInstance& s = m_pStoredInstances[k];
            s.x = I32(p + 0);
            s.y = I32(p + 4);
            s.objectIndex = I32(p + 8);
            s.id = I32(p + 12);
            s.creationCode = Code_Get(Code_Add(I32(p + 16), 0));
            s.scaleX = F32(p + 20);
            s.scaleY = F32(p + 24);
            s.colour = LoadU32(p + 28);
            s.angle = F32(p + 32);
            s.preCreateCode = Code_Get(Code_Add(I32(p + 36), 0));
        }
    }
    if (tileCount > 0) {
        m_pStoredTiles = static_cast<SStoredTile*>(MM_ALLOC_CLEAR(sizeof(SStoredTile) * tileCount));
        m_storedTileCount = static_cast<int32_t>(tileCount);
        for (uint32_t k = 0; k < tileCount; ++k) {
            const uint8_t* p = file + LoadU32(tiles + 4ull * k);
            SStoredTile& t = m_pStoredTiles[k];
            t.x = I32(p + 0);
            t.y = I32(p + 4);
            t.background = I32(p + 8);
            t.left = I32(p + 12);
            t.top = I32(p + 16);
            t.width = I32(p + 20);
            t.height = I32(p + 24);
            t.depth = I32(p + 28);
            t.id = I32(p + 32);
            t.scaleX = F32(p + 36);
            t.scaleY = F32(p + 40);
            t.colour = LoadU32(p + 44);
        }
    }
    BuildRuntimeTiles();
    if (m_format >= 2 && !LayerBuildFromData(this, file, fileSize, LoadU32(e + 88))) return false;
    return true;
}

void CRoom::BuildFrom(const CRoom* source, bool clearFirst, bool buildInstances) {
    if (clearFirst) Clear();
    if (source == nullptr) return;
    MM_FREE(m_pCaption);
    m_pCaption = CopyText(source->m_pCaption != nullptr ? source->m_pCaption : "");
    MM_FREE(m_pCreationCodeName);
    m_pCreationCodeName = CopyText(source->m_pCreationCodeName != nullptr ? source->m_pCreationCodeName : "");
    MM_FREE(m_pName);
    m_pName = source->m_pName != nullptr ? CopyText(source->m_pName) : nullptr;
    m_width = source->m_width;
    m_height = source->m_height;
    m_speed = source->m_speed;
    m_persistent = source->m_persistent;
    m_lists.persistent = m_persistent;
    m_colour = source->m_colour;
    m_showColour = source->m_showColour;
    m_physics = source->m_physics;
    m_gravityX = source->m_gravityX;
    m_gravityY = source->m_gravityY;
    m_pixelsToMetres = source->m_pixelsToMetres;
    if (source->m_pPhysicsWorld != nullptr && m_pPhysicsWorld == nullptr && g_RoomPhysicsLinks.copyWorld != nullptr) {
        m_pPhysicsWorld = g_RoomPhysicsLinks.copyWorld(source->m_pPhysicsWorld);
    }
    m_format = source->m_format;
    LayerCopyRoom(this, source);
    for (int32_t i = 0; i < ROOM_BACKGROUND_COUNT; ++i) m_backgrounds[i] = source->m_backgrounds[i];
    m_enableViews = source->m_enableViews;
    m_clearViewBackground = source->m_clearViewBackground;
    m_clearDisplay = source->m_clearDisplay;
    for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) {
        const int32_t surface = m_views[i].surface;
        m_views[i] = source->m_views[i];
        m_views[i].surface = surface;
        m_views[i].cameraId = -1;
        if (CCamera* camera = g_CameraManager.CloneCamera(source->m_views[i].cameraId))
            m_views[i].cameraId = camera->GetID();
    }

    // The live room shares the table room's definition and its code.
    FreeDefinition();
    m_pDefinition = source->m_pDefinition;
    m_pCreationCode = source->m_pCreationCode;
    m_pStoredInstances = source->m_pStoredInstances;
    m_storedInstanceCount = source->m_storedInstanceCount;
    m_pStoredTiles = source->m_pStoredTiles;
    m_storedTileCount = source->m_storedTileCount;

    if (buildInstances && m_pDefinition != nullptr) {
        BuildRuntimeTiles();
        MM_FREE(m_pNewInstanceIds);
        m_pNewInstanceIds = nullptr;
        m_newInstanceCount = 0;
        if (m_storedInstanceCount > 0) {
            m_pNewInstanceIds = static_cast<int32_t*>(MM_ALLOC(sizeof(int32_t) * m_storedInstanceCount));
        }
        for (int32_t k = 0; k < m_storedInstanceCount; ++k) {
            const SStoredInstance& s = m_pStoredInstances[k];
            if (s.objectIndex < 0) continue;
            if (Instance_Find(s.id) != nullptr) {
                // Ids name one instance each; a second entry with a live id
                // would leave the id table pointing at a deleted instance.
                DebugConsole->Output("Room %s: instance id %d is used twice; the later entry is not made\n",
                                     m_pName != nullptr ? m_pName : "", s.id);
                continue;
            }
            auto* instance = new CInstance(s.id, s.objectIndex, true, static_cast<float>(s.x), static_cast<float>(s.y));
            instance->i_layer = LayerOfInstanceId(this, s.id);
            instance->m_pCreationCode = s.creationCode;
            instance->m_pPreCreateCode = s.preCreateCode;
            instance->SetImageXScale(s.scaleX);
            instance->SetImageYScale(s.scaleY);
            instance->SetImageAngle(s.angle);
            instance->i_imageblend = s.colour & 0xFFFFFFu;
            instance->i_imagealpha = static_cast<float>(s.colour >> 24) / 255.0f;
            g_CurrentEventContext.object = instance->i_objindex;
            // The body needs this room's world: it is made with the room current.
            CRoom* previous = g_pCurrentRoom;
            const int32_t previousIndex = g_CurrentRoomIndex;
            Room_SetCurrent(this, previousIndex);
            instance->CreatePhysicsBody();
            Room_SetCurrent(previous, previousIndex);
            InsertActive(instance);
            InstanceIdTable_Insert(instance);
            instance->MarkDirty();
            JoinCollisionTree(instance);
            m_pNewInstanceIds[m_newInstanceCount++] = s.id;
        }
    }
}

void CRoom::InsertActive(CInstance* instance) { RoomList_InsertByDepth(&m_lists, instance); }

namespace {

// A new instance with the next id, its depth given by `depth` when set, and
// its physics body made in `room`; not yet in any list of the room.
CInstance* ConstructInstance(CRoom* room, int32_t objectIndex, float x, float y, const float* depth) {
    const int32_t id = Room_GetMaxInstanceId() + 1;
    Room_SetMaxInstanceId(id);
    auto* instance = new CInstance(id, objectIndex, true, x, y);
    if (depth != nullptr) instance->i_depth = *depth;
    CRoom* previous = g_pCurrentRoom;
    const int32_t previousIndex = g_CurrentRoomIndex;
    Room_SetCurrent(room, previousIndex);
    instance->CreatePhysicsBody();
    Room_SetCurrent(previous, previousIndex);
    return instance;
}

}  // namespace

CInstance* CRoom::CreateInstance(int32_t objectIndex, float x, float y) {
    const uint64_t stamp = g_InstanceSetStamp;
    CInstance* instance = ConstructInstance(this, objectIndex, x, y, nullptr);
    AddInstance(instance);
    NoteAddition(stamp, instance);
    return instance;
}

CInstance* CRoom::CreateInstanceAtDepth(int32_t depth, int32_t objectIndex, float x, float y) {
    const uint64_t stamp = g_InstanceSetStamp;
    const float d = static_cast<float>(depth);
    CInstance* instance = ConstructInstance(this, objectIndex, x, y, &d);
    AddInstance(instance);
    NoteAddition(stamp, instance);
    return instance;
}

CInstance* CRoom::CreateInstanceOnLayer(CLayer* layer, int32_t objectIndex, float x, float y) {
    if (layer == nullptr) return nullptr;
    const uint64_t stamp = g_InstanceSetStamp;
    const float d = static_cast<float>(layer->m_depth);
    CInstance* instance = ConstructInstance(this, objectIndex, x, y, &d);
    InsertActive(instance);
    InstanceIdTable_Insert(instance);
    LayerAddInstance(this, layer, instance);
    instance->MarkDirty();
    JoinCollisionTree(instance);
    NoteAddition(stamp, instance);
    return instance;
}

// Only the current room's instances are in the lists the kept answers walk.
void CRoom::NoteAddition(uint64_t stampBefore, CInstance* instance) {
    if (&m_lists == g_pCurrentRoomLists && instance->m_pObject != nullptr) InstanceSet_Added(stampBefore, instance);
}

void CRoom::AddInstance(CInstance* instance) {
    InsertActive(instance);
    InstanceIdTable_Insert(instance);
    LayerAttachInstance(this, instance);
    instance->MarkDirty();
    JoinCollisionTree(instance);
}

// The collision tree holds the instances of the current room only.
void CRoom::JoinCollisionTree(CInstance* instance) {
    if (&m_lists == g_pCurrentRoomLists) CollisionTreeAddInstance(instance);
}

void CRoom::UnlinkInstance(CInstance* instance) {
    RoomList_Unlink(&m_lists, instance);
    RoomList_RemoveDeactivated(&m_lists, instance);
}

void CRoom::DeleteInstance(CInstance* instance) {
    LayerDetachInstance(this, instance);  // no element may keep pointing at it
    InstanceIdTable_Remove(instance);     // only when the table names this one
    // (by the list that holds it: one set aside or brought back since the
    // last flush is still in the other list than its flag says)
    if (instance->i_deactivatedlisted) {
        RoomList_RemoveDeactivated(&m_lists, instance);
        --m_deactivatedCount;
    } else {
        RoomList_Unlink(&m_lists, instance);
    }
    delete instance;
}

void CRoom::RemoveMarkedInstances() {
    // After a large purge one new tree costs less than removing every entry.
    const bool rebuild = g_MarkedInstanceCount >= 251 && Collision_TreeFlag() && &m_lists == g_pCurrentRoomLists;
    if (rebuild) CollisionTree_Discard();
    CInstance* i = m_lists.activeFirst;
    while (i != nullptr) {
        CInstance* next = i->m_pNext;
        if (i->i_marked) DeleteInstance(i);
        i = next;
    }
    if (rebuild) CollisionTreeBuildFromRoom();
    g_MarkedInstanceCount = 0;
    // (no walk stands on an entry now; one kept across calls starts again)
    if (SLinkedList_FreeRetired()) InstanceSet_Changed();
}

void CRoom::UpdateActiveLists() {
    CInstance* i = m_lists.deactivatedFirst;
    while (i != nullptr) {
        CInstance* next = i->m_pNext;
        if (!i->i_deactivated) {
            RoomList_RemoveDeactivated(&m_lists, i);
            --m_deactivatedCount;
            InsertActive(i);
            // (an object change made since it was set aside puts it in its
            // new object's lists when the change is applied, next)
            if (i->m_pObject != nullptr && i->m_pOldObject == nullptr) i->m_pObject->AddInstance(i);
        }
        i = next;
    }
    i = m_lists.activeFirst;
    while (i != nullptr) {
        CInstance* next = i->m_pNext;
        // (one destroyed since, by its own destroy event set aside, stays
        // where the removal of destroyed instances finds it)
        if (i->i_deactivated && !i->i_marked) {
            RoomList_Unlink(&m_lists, i);
            RoomList_AddDeactivated(&m_lists, i);
            ++m_deactivatedCount;
            if (i->m_pObject != nullptr) i->m_pObject->RemoveInstance(i);
        }
        i = next;
    }
}

namespace {

// The part of a record that deleting it reads (the script-object header and
// the instance's hot fields): fetched for the next record while this one goes.
void PrefetchRecord(const CInstance* instance) {
    const char* p = reinterpret_cast<const char*>(instance);
    const char* end = reinterpret_cast<const char*>(&instance->i_creationpass);
    for (; p < end; p += 64) __builtin_prefetch(p, 1);
    __builtin_prefetch(end - 1, 1);
}

// Deletes the instances of a chain already taken out of its room list.
void DeleteChain(CRoom* room, CInstance* i, InstanceIdTableLeave* leave) {
    while (i != nullptr) {
        CInstance* next = i->m_pNext;
        if (next != nullptr) PrefetchRecord(next);
        LayerDetachInstance(room, i);
        leave->Leave(i);
        i->m_pNext = nullptr;
        i->m_pPrev = nullptr;
        delete i;  // the destructor takes it out of the pending change lists
        i = next;
    }
}

}  // namespace

void CRoom::ClearActiveInstances(InstanceIdTableLeave* leave) {
    // The list goes whole: the instances leave it at once rather than one by
    // one through the depth index.
    CInstance* first = m_lists.activeFirst;
    CInstance* const deactivated = m_lists.deactivatedFirst;
    CInstance* const deactivatedLast = m_lists.deactivatedLast;
    const bool persistent = m_lists.persistent;
    InstanceSet_Changed();
    m_lists = RoomInstanceLists{};
    m_lists.deactivatedFirst = deactivated;
    m_lists.deactivatedLast = deactivatedLast;
    m_lists.persistent = persistent;
    DeleteChain(this, first, leave);
}

void CRoom::ClearDeactivatedInstances(InstanceIdTableLeave* leave) {
    CInstance* first = m_lists.deactivatedFirst;
    InstanceSet_Changed();
    m_lists.deactivatedFirst = nullptr;
    m_lists.deactivatedLast = nullptr;
    DeleteChain(this, first, leave);
    m_deactivatedCount = 0;
}
