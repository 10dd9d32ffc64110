// Layers from the ROOM chunk's layer section, the copy of a stored room's
// layers into a live room, and layers in saved games.
#pragma once
#include <cstdint>

class CRoom;
class CLayer;
class IBuffer;

// Reads the layer section at file offset `section` (0: none) of the game data
// block into the stored room. Names and, where aligned, tilemap cells stay in
// the block, which must outlive the room. False, after a message naming the
// ROOM chunk, when an offset or count does not fit the block; the room then
// has no layers.
bool LayerBuildFromData(CRoom* room, const uint8_t* file, uint64_t fileSize, uint64_t section);

// Rebuilds the live room's layers as a copy of the stored room's.
void LayerCopyRoom(CRoom* live, const CRoom* stored);

// One layer as typed buffer values; the room's saved-game code writes the
// layer count and then the layers from the lowest depth.
void LayerWriteSaved(const CLayer* layer, IBuffer* buffer);
// Reads one layer into the room. False when the buffer ends early or a count
// is negative or larger than what remains; whatever was read is kept.
bool LayerReadSaved(CRoom* room, IBuffer* buffer);
