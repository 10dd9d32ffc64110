// The engine's side of atlas page textures: pages of a skeleton read from the
// game data take their texture from the PNG stored beside the texts; pages of
// a skeleton read from files load their image by page name (save area, then
// bundle). Page textures are released only while a skeleton sprite lets go
// of its atlas.
#pragma once
#include <cstdint>

struct PendingAtlasTexture {
    const uint8_t* data;  // null: pages come from files
    uint32_t size;
    int32_t pageWidth;
    int32_t pageHeight;
};

void AtlasTextures_SetPending(const PendingAtlasTexture& pending);
void AtlasTextures_ClearPending();
// True while page textures may be freed (a skeleton sprite's release).
void AtlasTextures_SetFreeing(bool on);
