// Backgrounds: images drawn whole, in parts, stretched or tiled, with the
// tile-set data of newer game data; the background table and the BGND reader.
#pragma once
#include <cstdint>

struct ZRTPageEntry;
class CBitmap32;
class IBitmap;
class TBitmap;

class CBackground {
public:
    CBackground() = default;
    ~CBackground();
    CBackground(const CBackground&) = delete;
    CBackground& operator=(const CBackground&) = delete;

    void Clear();
    // Reads the BGND entry at file offset `entry`; false, with a message
    // naming the chunk, when the entry, its page entry or its tile ids do not
    // fit the file.
    bool LoadFromChunk(const uint8_t* file, uint64_t fileSize, uint64_t entry);
    int64_t GetTexture() const;

    // Run-time images: every builder leaves an owned bitmap, a texture and an
    // owned whole-image page entry.
    void FreeTexture();
    void InitTexture();
    void InitPageEntry();
    void CreateFromBitmap(IBitmap* image, bool removeBackground, bool smooth, bool preload, bool keepAlpha);
    bool CreateFromPixels(const uint8_t* pixels, int width, int height, bool removeBackground, bool smooth,
                          bool preload, bool keepAlpha);
    bool LoadFromData(const char* path, const uint8_t* data, int32_t length, bool removeBackground, bool smooth,
                      bool preload, bool keepAlpha);
    bool LoadFromFile(const char* path, bool removeBackground, bool smooth, bool preload, bool keepAlpha);
    void CreateColour(int width, int height, uint32_t colour, bool preload);
    void CreateGradient(int width, int height, uint32_t colour1, uint32_t colour2, int kind, bool preload);
    void SetAlphaFromBackground(const CBackground* other);
    void Assign(const CBackground* other);
    bool ReadBackBitmap();
    TBitmap* GetBitmapRGB() const;
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    bool GetTransparent() const { return m_transparent; }
    bool GetSmooth() const { return m_smooth; }
    bool GetPreload() const { return m_preload; }

    void Draw(float x, float y);
    void DrawExt(uint32_t colour, float x, float y, float scaleX, float scaleY, float angle, float alpha);
    void DrawStretched(uint32_t colour, float x, float y, float w, float h, float alpha);
    void DrawPart(uint32_t colour, float left, float top, float w, float h, float x, float y, float scaleX,
                  float scaleY, float alpha);
    void DrawGeneral(uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float left, float top, float w, float h,
                     float x, float y, float scaleX, float scaleY, float angle, float alpha);
    void DrawTiled(bool across, bool down, uint32_t colour, float x, float y, float scaleX, float scaleY,
                   float areaLeft, float areaTop, float areaWidth, float areaHeight, float alpha);

    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_transparent = false;
    bool m_smooth = false;
    bool m_preload = false;
    int32_t m_textureId = -1;
    ZRTPageEntry* m_pTPE = nullptr;
    bool m_ownsPageEntry = false;
    int32_t m_tileWidth = 0, m_tileHeight = 0, m_borderX = 0, m_borderY = 0;
    uint32_t m_columns = 0;
    int32_t m_framesPerTile = 0, m_tileCount = 0;
    int64_t m_frameTime = 0;
    const uint32_t* m_pTileIds = nullptr;  // in the game data image
    CBitmap32* m_pBitmap = nullptr;
};

bool Background_Load(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize);
void Background_FreeAll();
void Background_Reset();
int Background_Count();
bool Background_Exists(int index);
CBackground* Background_Data(int index);
const char* Background_GetName(int index);
int Background_Find(const char* name);  // compares the names byte by byte
bool Background_Delete(int index);
void Background_InitTextures();
// Decodes JPEG, GIF or PNG data (by its first bytes) into the background; false, silently, when nothing decodes.
bool Background_DecodeInto(CBackground* b, const uint8_t* data, int32_t length, bool removeBackground, bool smooth,
                           bool preload, bool keepAlpha);
int Background_FreeAllTextures();
int Background_AddEmpty();
int Background_Add(const char* name, bool removeBackground, bool smooth, bool preload);
bool Background_Replace(int index, const char* name, bool removeBackground, bool smooth, bool preload);
int Background_AddAlpha(const char* name, bool preload);
bool Background_ReplaceAlpha(int index, const char* name, bool preload);
int Background_Duplicate(int index);
bool Background_Assign(int destination, int source);
