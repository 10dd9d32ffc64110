// The texture table: small integer texture ids over GLTexture records, with
// the size each entry was made with; and ZRTPageEntry, where an image lies
// on a texture. A texture handle is -1, a texture id, or the address of a
// page entry known to the table.
#pragma once
#include <cstdint>

struct GLTexture;
class CBitmap32;

struct TexturePage {
    GLTexture* texture;
    int16_t width;
    int16_t height;
    float texelWidth;
    float texelHeight;
    bool used;
};

// Eleven little-endian 16-bit fields, in place in the TPAG chunk.
struct ZRTPageEntry {
    int16_t x;
    int16_t y;
    int16_t width;
    int16_t height;
    int16_t xOffset;
    int16_t yOffset;
    int16_t cropWidth;
    int16_t cropHeight;
    int16_t originalWidth;
    int16_t originalHeight;
    int16_t texture;
};
static_assert(sizeof(ZRTPageEntry) == 22, "page entries are 22 bytes in the data");

int TextureCreateBlank(int width, int height, bool renderTarget, int format);
int TextureCreateFromImageData(const void* data, int32_t length);
int TextureCreateFromGL(GLTexture* texture, int width, int height);
int TextureCreate(int width, int height, const void* data, int32_t size);
int TextureCreateFromFileImage(const void* data, int32_t length, bool scalable);
int TextureCreateFromBitmap32(CBitmap32* bitmap);
int TextureCreateFromAlpha(int width, int height, const uint8_t* alpha);
void TextureFree(int id);
bool TextureValid(int id);
GLTexture* TextureGetGL(int id);
TexturePage* TextureGetPage(int id);   // null for an invalid id
float TextureGetWidthFraction(int id);
float TextureGetHeightFraction(int id);
void TexturePreload(int id);
void TextureSetPriority(int id, double priority);
void TextureTableClear();
void TextureTableFreeAll();
int TextureTableCount();

// A page entry is usable when its texture id is valid and its source
// rectangle lies within the size of that texture's entry, with no negative
// offsets or sizes. Entries from data are checked with it before drawing.
bool TexturePageEntryValid(const ZRTPageEntry* entry);
// Entries are read in place in the game data: an address that is not a
// multiple of the fields' size cannot hold one.
inline bool PageEntryAligned(const void* at)
{
    return reinterpret_cast<uintptr_t>(at) % alignof(ZRTPageEntry) == 0;
}

// Page entries that texture handles may name: the TPAG chunk's array and
// entries made at run time. A handle that is neither -1, a texture id nor
// the address of a registered entry names nothing.
void TexturePageEntries_Register(const ZRTPageEntry* entries, int count);
void TexturePageEntries_Unregister(const ZRTPageEntry* entries);
void TexturePageEntries_Clear();
const ZRTPageEntry* TextureHandleToPageEntry(int64_t handle);
// The texture id a handle draws with: the id itself or the entry's page; -1 if none.
int TextureHandleToId(int64_t handle);

// Installs the texture table's entries in the device seams (table reset,
// the blank texture, texture handles of the primitive list).
void TextureTable_Install();
