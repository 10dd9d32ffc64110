// Backgrounds: images drawn whole, in parts, stretched or tiled, with the
// tile-set data of newer game data; the background table and the BGND reader.
#pragma once
#include <cstdint>

struct ZRTPageEntry;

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
