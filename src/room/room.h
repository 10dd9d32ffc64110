// A room: its size, speed, colour, background slots, views, creation code,
// physics settings and instances. The room table holds one CRoom per entry of
// the ROOM chunk (the stored definition); entering a room builds a second,
// live CRoom from it, whose instances run.
#pragma once
#include <cstdint>

#include "room/layers/layer.h"
#include "room/tile_id_index.h"
#include "world/instance/room_instance_lists.h"

class CCode;
class CInstance;
class InstanceIdTableLeave;
class CPhysicsWorld;

// What rooms need of the physics subsystem, which is built on top of them:
// making a room's world (update speed, pixel-to-metre scale, gravity),
// copying one for a live room, destroying one. Unset links make no world.
struct RoomPhysicsLinks {
    CPhysicsWorld* (*createWorld)(int32_t updateSpeed, float pixelToMetres, float gravityX, float gravityY);
    CPhysicsWorld* (*copyWorld)(const CPhysicsWorld* source);
    void (*destroyWorld)(CPhysicsWorld* world);
};
extern RoomPhysicsLinks g_RoomPhysicsLinks;

constexpr int32_t ROOM_BACKGROUND_COUNT = 8;
constexpr int32_t ROOM_VIEW_COUNT = 8;

struct SRoomBackground {
    bool visible = false;
    bool foreground = false;
    int32_t index = -1;
    float x = 0.0f, y = 0.0f;
    bool tileH = true, tileV = true;
    float speedH = 0.0f, speedV = 0.0f;
    float scaleX = 1.0f, scaleY = 1.0f;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
};

struct CView {
    bool visible = false;
    float viewX = 0.0f, viewY = 0.0f, viewW = 640.0f, viewH = 480.0f;
    int32_t portX = 0, portY = 0, portW = 640, portH = 480;
    float angle = 0.0f;
    int32_t borderH = 32, borderV = 32;
    int32_t speedH = -1, speedV = -1;
    int32_t follow = -1;  // object index, instance id above 99999, -1 none
    int32_t surface = -1;
    int32_t cameraId = -1;
};

// One instance of a room's stored definition, read from its 40-byte entry.
struct SStoredInstance {
    int32_t x, y;
    int32_t objectIndex;  // negative: no instance is made
    int32_t id;
    CCode* creationCode;   // an entry of the global code list; null for none
    CCode* preCreateCode;
    float scaleX, scaleY;
    uint32_t colour;  // alpha in the top byte, blend colour below
    float angle;
};

// One tile of a room's stored definition (48-byte entry), kept for the tile
// layer that builds runtime tiles from it.
struct SStoredTile {
    int32_t x, y, background, left, top, width, height, depth, id;
    float scaleX, scaleY;
    uint32_t colour;
};

// One runtime legacy tile of a live room.
struct SRoomTile {
    float x, y;
    int32_t background;
    int32_t left, top, width, height;  // source rectangle
    float depth;
    int32_t id;
    float xscale, yscale;
    int32_t blend;  // 24-bit colour
    float alpha;    // 0 to 1
    bool visible;
    bool gone = false;  // deleted: a hole until the list is next read in order (CompactTiles)
};

class CRoom {
public:
    CRoom();
    // In camera-and-layer games the instances that go with the room (not
    // marked, deactivated or persistent) get their clean-up event first, with
    // the room current meanwhile.
    ~CRoom();
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    // Back to the constructed state: every instance deleted, no definition.
    void Clear();
    // Reads the room entry at file offset `entry` of the game data block.
    // False, after a message naming the ROOM chunk, when the entry or one of
    // its lists, texts or records does not fit the block.
    bool LoadFromChunk(const uint8_t* file, uint64_t fileSize, uint64_t entry);
    // Fills this room from another room's definition; with buildInstances
    // the stored instances are made (no event runs) and their ids recorded
    // in creation order.
    void BuildFrom(const CRoom* source, bool clearFirst, bool buildInstances);

    // Instance lists. None of these runs an event.
    CInstance* CreateInstance(int32_t objectIndex, float x, float y);
    CInstance* CreateInstanceAtDepth(int32_t depth, int32_t objectIndex, float x, float y);
    // None when the layer is none; the instance takes the layer's depth and
    // joins that layer.
    CInstance* CreateInstanceOnLayer(CLayer* layer, int32_t objectIndex, float x, float y);
    void AddInstance(CInstance* instance);
    void UnlinkInstance(CInstance* instance);
    void DeleteInstance(CInstance* instance);
    void RemoveMarkedInstances();
    void UpdateActiveLists();
    // Each instance leaves the instance-id table through `leave`.
    void ClearActiveInstances(InstanceIdTableLeave* leave);
    void ClearDeactivatedInstances(InstanceIdTableLeave* leave);

    // Runtime tiles (room_tiles.cpp). Indices run 0 .. m_tileCount - 1.
    // Fills them from the stored tiles; frees them.
    void BuildRuntimeTiles();
    void FreeRuntimeTiles();
    int32_t AddRuntimeTile(const SRoomTile& tile);
    int32_t FindTile(int32_t id);
    void RemoveTileAt(int32_t index);
    // tile_delete: the last tile goes at once; one before it leaves a hole,
    // closed with every other by the next read of the list in order, so that
    // deleting many tiles one by one does not move the list each time.
    void DeleteTile(int32_t index);
    void CompactTiles();
    int32_t LiveTileCount() const { return m_tileCount - m_tileHoles; }
    // The place of the index-th live tile without closing the holes when
    // they all lie before the others (a loop deleting tile_get_id(0)), else
    // after closing them; -1 past the end.
    int32_t LiveTileAt(int32_t index);
    void SortTiles();
    void HideTileDepth(float depth);
    void ShowTileDepth(float depth);
    void DeleteTileDepth(float depth);
    void ShiftTileDepth(float depth, float dx, float dy);
    int32_t FindTileAt(float depth, float x, float y);
    void DeleteTileAt(float depth, float x, float y);
    void ChangeTileDepth(float oldDepth, float newDepth);
    // The stored definition's tiles and instances, which the room's next
    // start builds from (the table room's definition, shared by live rooms).
    int32_t AddTile(int32_t background, int32_t left, int32_t top, int32_t width, int32_t height, float xscale,
                    float yscale, double x, double y, double depth, uint32_t colour);
    void ClearStoredTiles();
    int32_t AddStoredInstance(int32_t objectIndex, double x, double y);
    void ClearStoredInstances() {}
    // Makes the stored definition this room's own: its instance and tile
    // lists and its code copied (a room built from another shares them).
    void OwnDefinition();

    int32_t m_tileCache = -1;
    // Places of the tiles by id (FindTile), kept up by RemoveTileAt and
    // AddRuntimeTile; forgotten when the list changes otherwise.
    TileIdIndex m_tileIds;
    int32_t m_tileHoles = 0;         // tiles marked gone
    int32_t m_tileLeadingHoles = 0;  // of them, those before every live tile
    char* m_pCaption = nullptr;
    int32_t m_speed = 30;
    int32_t m_width = 640;
    int32_t m_height = 480;
    bool m_persistent = false;
    uint32_t m_colour = 0xC0C0C0;
    bool m_showColour = true;
    SRoomBackground m_backgrounds[ROOM_BACKGROUND_COUNT];
    bool m_enableViews = false;
    bool m_clearViewBackground = false;
    bool m_clearDisplay = false;
    CView m_views[ROOM_VIEW_COUNT];
    char* m_pCreationCodeName = nullptr;
    CCode* m_pCreationCode = nullptr;  // owned by the table's room, shared by live rooms
    bool m_physics = false;
    int32_t m_gravityX = 0, m_gravityY = 0;
    float m_pixelsToMetres = 0.0f;
    CPhysicsWorld* m_pPhysicsWorld = nullptr;  // owned; none without physics
    uint32_t m_format = 0;  // upper 16 bits of the entry's flags word

    RoomInstanceLists m_lists;  // active (by depth) and deactivated instances
    SRoomLayers m_layers;       // layers by depth and their id maps
    int32_t m_deactivatedCount = 0;

    // Ids of the instances made from the stored list, in stored order; read
    // by the room start, then freed.
    int32_t* m_pNewInstanceIds = nullptr;
    int32_t m_newInstanceCount = 0;

    // The stored definition: a table room owns it; a live room points at the
    // table room's.
    const CRoom* m_pDefinition = nullptr;
    SStoredInstance* m_pStoredInstances = nullptr;
    int32_t m_storedInstanceCount = 0;
    SStoredTile* m_pStoredTiles = nullptr;
    int32_t m_storedTileCount = 0;
    // Room for entries the owner's lists have past their counts (room_*_add
    // grows them by doubling); 0, or below the count, when a list is full.
    int32_t m_storedInstanceCapacity = 0;
    int32_t m_storedTileCapacity = 0;
    int32_t m_tileCount = 0;
    int32_t m_tileCapacity = 0;
    SRoomTile* m_pTiles = nullptr;
    char* m_pName = nullptr;

private:
    void FreeDefinition();
    void InsertActive(CInstance* instance);
    void JoinCollisionTree(CInstance* instance);
    void NoteAddition(uint64_t stampBefore, CInstance* instance);
};

// The room being run, or null; its instance lists are g_pCurrentRoomLists.
extern CRoom* g_pCurrentRoom;
extern int32_t g_CurrentRoomIndex;
void Room_SetCurrent(CRoom* room, int32_t index);
// Off while the game's modules are released: destroyed rooms run no events.
void Room_SetCleanUpOnDestroy(bool on);
