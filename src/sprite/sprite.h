// Sprites: strips of equally sized frames with an origin, a bounding box,
// optional collision masks and a playback speed; the sprite table they live
// in; and the SPRT reader. File sprites keep their frames on the game's
// texture pages, reached through page entries in the file image.
#pragma once
#include <cstdint>

struct ZRTPageEntry;
class CBitmap32;
class CSkeletonSprite;
class IBitmap;
class TBitmap;
struct SWF_DictionaryItem;
struct SWF_Timeline;
struct VectorReadResult;

struct tagZRRECT {
    int32_t left, top, right, bottom;
};

// One byte per frame pixel, 1 where the pixel collides.
struct CMask {
    int32_t size;
    uint8_t* bytes;
};

enum SpriteKind { SPRITE_BITMAP = 0, SPRITE_VECTOR = 1, SPRITE_SKELETON = 2 };

class CSprite {
public:
    CSprite();
    virtual ~CSprite();
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    void Clear();
    // Reads the SPRT entry at file offset `entry` of (file, fileSize). False,
    // with a message naming the SPRT chunk, when the entry, its page entries,
    // its masks or its skeleton block do not fit the file. Vector data is read
    // up to `chunkEnd` (the SPRT chunk's end; 0: the file's end); vector data
    // that does not read leaves the sprite empty, with a message, and true.
    bool LoadFromChunk(const uint8_t* file, uint64_t fileSize, uint64_t entry, uint64_t chunkEnd = 0);

    // Builds the frames from RGBA pixels (a strip of `frames` frames side by
    // side): textures, owned whole-image page entries, box and masks.
    bool LoadFromPixels(const uint8_t* pixels, int width, int height, int frames, bool precise, bool transparent,
                        bool smooth, int xorigin, int yorigin, bool keepAlpha);
    // Loads an image file (save area first, then the bundle), decoded by its
    // first bytes; a name ending in ".json" is first tried as a skeleton.
    bool LoadFromFile(const char* path, int frames, bool precise, bool transparent, bool smooth, int xorigin,
                      int yorigin, bool keepAlpha);
    // Encoded image data (JPEG, GIF or PNG, by its first bytes); false when nothing decodes.
    bool LoadFromData(const uint8_t* data, int32_t length, int frames, bool precise, bool transparent, bool smooth,
                      int xorigin, int yorigin, bool keepAlpha);
    void CreateFromBitmap(IBitmap* image, bool precise, bool transparent, bool smooth, bool preload, int xorigin,
                          int yorigin, bool keepAlpha);
    // Refused (run-time error) for a sprite whose frames lie only on the game's texture pages.
    void AddFrameFromBitmap(IBitmap* image, bool transparent, bool smooth, bool keepAlpha);
    void Merge(CSprite* other);
    void SetAlphaFromSprite(CSprite* other);
    void Assign(const CSprite* other);
    // Bitmaps of a file sprite's frames read back from their texture pages.
    bool ReadBackBitmaps();
    // A new 32-bit copy of a frame's bitmap (the caller deletes it), or null
    // when the frame is out of range or the sprite has no bitmaps.
    TBitmap* GetFrameBitmap(int frame) const;
    // {left, top, right, bottom} of a frame, a memory-manager block the caller frees.
    int32_t* GetFrameBounds(int frame) const;
    void InitTextures();
    void InitPageEntries();
    // The textures and page entries of the frames from `first` on alone,
    // when every frame before them has its own already; false (nothing
    // done) otherwise.
    bool InitFramesFrom(int first);
    // A frame's own texture (preloaded when the sprite preloads), and its
    // page entry over a texture, registered.
    int32_t MakeFrameTexture(int frame) const;
    ZRTPageEntry* MakeFramePageEntry(int frame, int32_t texture) const;
    void FreeTextures();

    // Bounding box and masks.
    void SetBoundingBoxMode(int mode);
    void SetBoundingBox(int left, int top, int right, int bottom);
    void SetPrecise(bool on);
    void ComputeBoundingBox();
    void ComputeCullRadius();
    void BuildMasks();
    // sprite_collision_mask: shape 0 precise, 1 rectangle, 2 ellipse, 3 diamond.
    void CollisionMask(bool separate, int bboxMode, const tagZRRECT& box, int shape, int tolerance);
    void UnpackMasks();
    bool PreciseCollisionPoint(int frame, int x, int y, int px, float scaleX, float scaleY, float angle, int py);
    bool PreciseCollisionRectangle(int frame, const tagZRRECT& box, int x, int y, const tagZRRECT& rect, float scaleX,
                                   float scaleY, float angle);
    bool PreciseCollisionEllipse(int frame, const tagZRRECT& box, int x, int y, const tagZRRECT& ellipse,
                                 float scaleX, float scaleY, float angle);
    bool PreciseCollisionLine(int frame, const tagZRRECT& box, int x, int y, int x1, float scaleX, float scaleY,
                              float angle, int y1, int x2, int y2);
    bool PreciseCollisionSprite(int frame1, const tagZRRECT& box1, int x1, int y1, CSprite* other, float scaleX1,
                                float scaleY1, float angle1, float scaleX2, float scaleY2, float angle2, int frame2,
                                const tagZRRECT& box2, int x2, int y2);

    // Vector sprites (sprite/vector/; angles in degrees): one frame of the
    // timeline about the given origin, which Draw, DrawSimple, DrawStretched
    // and DrawTiled use for kind 1; draw_shape's single shapes and clip
    // shapes (shape id -1 starts a sequence, -2 ends it); draw_shape_string
    // does nothing.
    void DrawVector(int frame, uint32_t colour, float xOrigin, float yOrigin, float x, float y, float scaleX,
                    float scaleY, float angle, float alpha);
    void DrawVectorTiled(int frame, bool across, bool down, uint32_t colour, float x, float y, float scaleX,
                         float scaleY, float areaLeft, float areaTop, float areaWidth, float areaHeight, float alpha);
    void DrawShape(int shapeId, int depth, int clipDepth, float x, float y, float scaleX, float scaleY, float angle,
                   uint32_t colour, uint32_t colour2, float alpha);
    void DrawShapeString(int shapeId, const char* text, float a, float b, float c, float d, float e, uint32_t f,
                         uint32_t g);

    // Drawing (angles in degrees; colours 0x00BBGGRR; alpha 0..1).
    int64_t GetTexture(int frame) const;
    void Draw(int frame, uint32_t colour, float x, float y, float scaleX, float scaleY, float angle, float alpha);
    void DrawSimple(int frame, float x, float y);
    void DrawPos(int frame, uint32_t colour, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                 float y4, float alpha);
    void DrawStretched(int frame, uint32_t colour, float x, float y, float w, float h, float alpha);
    void DrawPart(int frame, uint32_t colour, float left, float top, float w, float h, float x, float y,
                  float scaleX, float scaleY, float alpha);
    void DrawGeneral(int frame, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float left, float top, float w,
                     float h, float x, float y, float scaleX, float scaleY, float angle, float alpha);
    void DrawTiled(int frame, bool across, bool down, uint32_t colour, float x, float y, float scaleX, float scaleY,
                   float areaLeft, float areaTop, float areaWidth, float areaHeight, float alpha);

    // Frame index wrapped into 0 .. frame count - 1 (count > 0).
    int WrapFrame(int frame) const;

    // Vector sprites (records in sprite/vector/vector_data.h). LoadVectorData
    // reads `length` bytes of vector data and never past them; false, with a
    // message on the debug console and no vector data kept, when the data is
    // malformed. m_vectorFromDataFile, m_precise, m_vectorPageEntries and
    // m_vectorPageEntryCount are set before it for data from the SPRT chunk.
    bool LoadVectorData(const uint8_t* data, uint64_t length, int xorigin, int yorigin);
    // A whole ".zrs" file (save area first, then the bundle); kind 1 on success.
    bool LoadVectorFile(const char* path, int xorigin, int yorigin);
    void FreeVectorData();
    // collision_shape: (px, py) inside a fill triangle of the shape item with
    // that id, placed by scale, angle (degrees) and position; the origin is not used.
    bool ShapeCollisionPoint(int shapeId, float x, float y, float angle, float scaleX, float scaleY, float px,
                             float py) const;

    int32_t m_bboxMode = 0;
    tagZRRECT m_bbox{0, 0, 0, 0};
    int32_t m_numb = 0;  // frame count
    int32_t m_width = 1;
    int32_t m_height = 1;
    int32_t m_xorigin = 0;
    int32_t m_yorigin = 0;
    int32_t m_cullRadius = 0;
    bool m_precise = true;
    bool m_rotatedRect = false;
    bool m_maskLoaded = false;
    bool m_transparent = true;
    bool m_smooth = false;
    bool m_preload = true;
    bool m_maskPerFrame = true;
    bool m_ownsPageEntries = false;
    int32_t m_ownedPageEntryCount = 0;
    int32_t m_maskCount = 0;
    CMask* m_masks = nullptr;
    int32_t m_bitmapCount = 0;
    CBitmap32** m_bitmaps = nullptr;
    int32_t m_textureCount = 0;
    int32_t* m_textureIds = nullptr;
    ZRTPageEntry** m_ppTPE = nullptr;
    const char* m_pName = nullptr;
    int32_t m_index = 0;
    int32_t m_fileMaskCount = 0;
    const uint8_t* m_pFileMasks = nullptr;
    float m_speed = 30.0f;
    int32_t m_speedType = 0;
    int32_t m_kind = SPRITE_BITMAP;
    CSkeletonSprite* m_pSkeleton = nullptr;  // a reference of its own
    bool m_vectorFromDataFile = false;  // the vector data came from the SPRT chunk
    SWF_DictionaryItem** m_vectorItems = nullptr;
    int32_t m_vectorItemCount = 0;
    SWF_Timeline* m_pTimeline = nullptr;
    // Page entries a vector sprite's bitmaps and gradients name by index,
    // listed by its SPRT block (in the file image; an entry may be null).
    // Kept apart from m_ppTPE, which holds one entry per frame.
    ZRTPageEntry** m_vectorPageEntries = nullptr;
    int32_t m_vectorPageEntryCount = 0;

private:
    bool LoadVectorBlock(const uint8_t* file, uint64_t fileSize, uint64_t at, uint64_t end, uint64_t entry);
    void AdoptVectorData(VectorReadResult& read, int xorigin, int yorigin);
    bool LoadSkeletonBlock(const uint8_t* file, uint64_t fileSize, uint64_t at, uint64_t entry);
    void FreeMasks();
    // The owned page entries cropped to each frame's pixels of non-zero alpha
    // (a frame without any: target offset 0, 0 and target size 1 x 1).
    void CropPageEntries();
    bool MaskAt(int maskIndex, int fx, int fy) const;
    void BuildFrameMask(const CMask* previous, CMask* mask, const CBitmap32* bitmap, int shape, int tolerance);
};

// The sprite table. Indices are slot numbers; a slot may be empty.
bool Sprite_Load(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize);
void Sprite_FreeAll();
void Sprite_Shutdown();
int Sprite_Count();
bool Sprite_Exists(int index);
CSprite* Sprite_Data(int index);
const char* Sprite_GetName(int index);
// The first registered index whose name equals the text, or -1. Names are
// looked up by hash and then compared, so two names with one hash stay apart.
int Sprite_Find(const char* name);
bool Sprite_Delete(int index);
void Sprite_InitTextures();
// Run-time sprites, appended and named "__newsprite%d"; names may be URLs
// ("http://", "https://"), answered by asynchronous event 60.
int Sprite_Add(const char* name, int frames, bool precise, bool transparent, bool smooth, bool preload, int xorigin,
               int yorigin);
int Sprite_AddAlpha(const char* path, int frames, bool precise, int xorigin, int yorigin);
bool Sprite_Replace(int index, const char* name, int frames, bool precise, bool transparent, bool smooth,
                    bool preload, int xorigin, int yorigin);
bool Sprite_ReplaceAlpha(int index, const char* path, int frames, bool precise, int xorigin, int yorigin);
int Sprite_Duplicate(int index);
bool Sprite_Assign(int destination, int source);
// Appends an empty slot named "__newsprite%d" holding `sprite`; returns its index.
int Sprite_AppendNew(CSprite* sprite);
// Appends a new sprite without frames, named "__newsprite%d" and found by
// that name; returns its index.
int Sprite_AddEmpty();
// Told the index whenever a fetched image (a 200 with data) has reached its
// sprite, so that the instances showing it get their boxes refreshed.
void Sprite_SetFetchedListener(void (*listener)(int32_t index));

// Points the instance links at the sprite table (frame counts, skeleton sprites).
struct InstanceLinks;
void Sprite_LinkInstances(InstanceLinks& links);

// a - floor(a / b) x b when b > 0, else a: an animation time wrapped into
// one length.
float WrapFloat(float a, float b);

// MurmurHash3 (32-bit x86 form, seed 0) of a text's bytes.
uint32_t HashString(const char* text);
