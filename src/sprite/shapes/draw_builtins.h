// The 2D drawing built-ins without sprites: screen saving and pixel reads,
// the draw colour and colour values, blending and alpha testing, clearing,
// the basic shapes, paths, the draw_primitive_* list, texture handles and
// texture coordinates of sprites, backgrounds and fonts, and the texture
// table and sampling settings.
#pragma once
#include <cstdint>

// Registers the family's 97 names in their fixed order (part of the graphics
// registration).
void InitDrawFunctions();

// Reads the back-buffer rectangle, makes it opaque and writes it as a PNG
// file in the save area (screen_save and the snapshot action).
void SaveScreenRect(const char* name, int x, int y, int w, int h);

// What the family reads of other modules: the view being drawn and paths
// (set by the room and path modules; unset: view 0, no paths), and the
// sprite, background and font tables (set to this subsystem's tables; unset:
// no assets).
struct DrawBuiltinLinks {
    // view_current.
    int (*currentView)();
    // Whether the path exists; drawing it as a line strip in the draw colour,
    // where it lies (absolute) or moved to start at (x, y).
    bool (*pathExists)(int path);
    void (*pathDraw)(int path, bool absolute, float x, float y);
    // The sprite's kind: -1 no such sprite, 0 bitmap, 1 vector, 2 skeleton.
    int (*spriteKind)(int sprite);
    // The texture handle of a frame of a bitmap sprite (frame wrapped into
    // the frame count): a page-entry address, or a texture id when the
    // sprite owns its textures.
    int64_t (*spriteGetTexture)(int sprite, int frame);
    // The texture handle of a background or font; false when it does not exist.
    bool (*backgroundGetTexture)(int background, int64_t* handle);
    bool (*fontGetTexture)(int font, int64_t* handle);
};
extern DrawBuiltinLinks g_DrawBuiltinLinks;
