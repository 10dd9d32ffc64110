// The 32-bit CPU-side bitmap that sprites and backgrounds made or changed at
// run time keep their pixels in. Alpha is the top byte of each pixel word;
// every bitmap holds bytes R, G, B, A, as textures upload them: decoded
// images, image objects (BMP files among them) and filled and gradient
// bitmaps alike.
#pragma once
#include <cstdint>

class CStream;
class IBitmap;
class TBitmap;

// The pixels with their byte count.
struct CBitmap32Data {
    int32_t length;
    uint32_t* data;
};

class CBitmap32 {
public:
    // Reads the stored form at *position in (data, size) and advances
    // *position past what it read: version 800 (raw pixels) or 540
    // (zlib-compressed pixels). Anything else gives an invalid bitmap.
    CBitmap32(const uint8_t* data, uint32_t size, uint32_t* position);
    // The same from the stream's position, which it advances.
    explicit CBitmap32(CStream* stream);
    CBitmap32(const CBitmap32& other);
    // The w x h pixels at (x, y) of the source; invalid unless inside it.
    CBitmap32(const CBitmap32* source, int x, int y, int w, int h);
    // Every pixel the engine colour 0x00BBGGRR as 0xFFBBGGRR (bytes R, G, B, A).
    CBitmap32(int width, int height, uint32_t colour);
    // Gradient kinds: 0 horizontal, 1 vertical, 2 rectangle, 3 ellipse,
    // 4 double horizontal, 5 double vertical.
    CBitmap32(int width, int height, uint32_t colour1, uint32_t colour2, int kind);
    // From an IBitmap: with only32 set the source must be 32-bit and keeps its
    // alpha; otherwise 24- and 32-bit sources are read with alpha 255.
    CBitmap32(IBitmap* bitmap, bool removeBackground, bool smooth, bool only32);
    virtual ~CBitmap32();
    CBitmap32& operator=(const CBitmap32&) = delete;

    bool IsValid() const { return m_valid; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    CBitmap32Data GetData() const { return m_pixels; }

    void RemoveBackground();
    void SmoothEdges();
    void AlphaFromBitmap(const CBitmap32* other);
    void Stretch(int newWidth, int newHeight);
    // A new memory-manager block {left, top, right, bottom} the caller frees.
    int32_t* GetOpaqueBounds() const;
    // New TBitmaps (caller deletes); null unless valid.
    TBitmap* ToBitmapRGB() const;
    TBitmap* ToBitmapRGBA() const;

private:
    bool Allocate(int width, int height, bool clear);
    void FromIBitmap32(IBitmap* bitmap);
    void FromIBitmapAny(IBitmap* bitmap);
    void ApplyBackgroundOptions(bool removeBackground, bool smooth);

    bool m_valid = false;
    int32_t m_width = 0;
    int32_t m_height = 0;
    CBitmap32Data m_pixels{0, nullptr};
};
