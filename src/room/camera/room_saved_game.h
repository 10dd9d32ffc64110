// One live room inside a saved game: its settings, background slots, views,
// runtime tiles, layers and instances, as typed buffer values.
#pragma once
#include <cstdint>

class CInstance;
class CRoom;
class IBuffer;

// The runner core's instance records. Until they are installed a room with
// instances cannot be saved or loaded.
struct RoomSavedGameLinks {
    void (*writeInstance)(CInstance* instance, IBuffer* buffer);
    // A new instance filled from one record; null when the record is damaged.
    CInstance* (*readInstance)(IBuffer* buffer);
};
extern RoomSavedGameLinks g_RoomSavedGameLinks;

// Writes the room record. A room with a physics world reports that saving
// is unavailable (ending the game) and is written in full all the same.
// False, with nothing written, when the room holds instances and no
// instance record writer is installed.
bool Room_Serialise(CRoom* room, IBuffer* buffer);
// Reads a record into a newly constructed room; the current room's
// instances also enter the id map and their layers. False when the record
// is damaged (counts that cannot fit what is left of the buffer, or an
// instance record that cannot be read); what was read is kept.
bool Room_Deserialise(CRoom* room, IBuffer* buffer, bool isCurrent);

// Bytes left to read in the buffer (0 when none).
int32_t SavedGame_BytesLeft(const IBuffer* buffer);
