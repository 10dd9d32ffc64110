// Texture atlas text: pages (texture images) and the named rectangles
// (regions) cut from them, with texture coordinates and look-up by name.
// Page textures are made and released by the host hooks.
#pragma once
#include <cstdint>

enum AtlasFormat : int32_t {
    ATLAS_FORMAT_UNKNOWN = 0, ATLAS_ALPHA, ATLAS_INTENSITY, ATLAS_LUMINANCE_ALPHA,
    ATLAS_RGB565, ATLAS_RGBA4444, ATLAS_RGB888, ATLAS_RGBA8888,
};
enum AtlasFilter : int32_t {
    ATLAS_FILTER_UNKNOWN = 0, ATLAS_NEAREST, ATLAS_LINEAR, ATLAS_MIPMAP, ATLAS_MIPMAP_NEAREST_NEAREST,
    ATLAS_MIPMAP_LINEAR_NEAREST, ATLAS_MIPMAP_NEAREST_LINEAR, ATLAS_MIPMAP_LINEAR_LINEAR,
};
enum AtlasWrap : int32_t { ATLAS_MIRRORED_REPEAT = 0, ATLAS_CLAMP_TO_EDGE = 1, ATLAS_REPEAT = 2 };

// The texture of a page: an engine texture id, or this marker (id 0 is a
// real texture).
constexpr int32_t ATLAS_NO_TEXTURE = -1;

struct Atlas;

struct AtlasPage {
    Atlas* atlas;
    char* name;
    AtlasFormat format;
    AtlasFilter minFilter, magFilter;
    AtlasWrap uWrap, vWrap;
    int32_t rendererObject;  // engine texture id or ATLAS_NO_TEXTURE
    int32_t width, height;
    AtlasPage* next;
};

struct AtlasRegion {
    char* name;
    int32_t x, y, width, height;
    float u, v, u2, v2;
    int32_t offsetX, offsetY;
    int32_t originalWidth, originalHeight;
    int32_t index;
    int32_t rotate;
    int32_t flip;
    int32_t* splits;
    int32_t* pads;
    AtlasPage* page;
    AtlasRegion* next;
};

struct Atlas {
    AtlasPage* pages;
    AtlasRegion* regions;
    void* rendererObject;
};

// Reads exactly `length` bytes (no terminator needed). Null on a format
// error, after releasing what was read (page textures included).
Atlas* Atlas_Create(const char* text, int32_t length, const char* directory, void* rendererObject);
Atlas* Atlas_CreateFromFile(const char* path, void* rendererObject);
AtlasRegion* Atlas_FindRegion(const Atlas* atlas, const char* name);
void Atlas_Dispose(Atlas* atlas);

AtlasPage* AtlasPage_Create(Atlas* atlas, const char* name);
void AtlasPage_Dispose(AtlasPage* page);
AtlasRegion* AtlasRegion_Create();
void AtlasRegion_Dispose(AtlasRegion* region);

// Supplied by the engine. CreateAtlasTexture leaves the page's texture id in
// rendererObject (ATLAS_NO_TEXTURE when none can be made) and may correct
// the page size; DisposeAtlasTexture runs for every page before it goes.
void Host_CreateAtlasTexture(AtlasPage* page, const char* path);
void Host_DisposeAtlasTexture(AtlasPage* page);
char* Host_ReadFile(const char* path, int32_t* length);
