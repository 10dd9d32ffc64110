// The tile built-ins of the graphics group, which act on the current room.
#pragma once

// Hands the tile routines to the graphics group's registration.
void RoomTiles_InstallBuiltins();
