// Image objects in the layout of a BMP image in memory (TBitmap behind
// IBitmap) and the loader that hands decoded pixels over as TBitmap frames.
// The colour bytes of a pixel are R, G, B (then A) whatever the source, like
// every other bitmap: a BMP file's B, G, R pixels and palette entries are
// turned round when it is read.
#pragma once
#include <cstdint>

class CStream;

// Pixel formats: bits per pixel 1, 4, 8, 15, 16, 24, 32.
enum TBitmapFormat : int32_t {
    kBitmapFormat1 = 1,
    kBitmapFormat4 = 2,
    kBitmapFormat8 = 3,
    kBitmapFormat15 = 4,
    kBitmapFormat16 = 5,
    kBitmapFormat24 = 6,
    kBitmapFormat32 = 7,
};

// The block header: a 12-byte file-header tail {file size, reserved, pixel
// offset} and the 40-byte BMP info header (the "BM" signature is not kept).
constexpr int32_t kBitmapHeaderSize = 52;

class IBitmap {
public:
    virtual ~IBitmap() = default;
    // Reads a BMP file from the stream's position to its end.
    virtual void LoadFromStream(CStream* stream) = 0;
    virtual void SetWidth(int32_t width) = 0;
    virtual int32_t GetWidth() const = 0;
    virtual void SetHeight(int32_t height) = 0;
    virtual int32_t GetHeight() const = 0;
    virtual void SetFormat(int32_t format) = 0;
    virtual int32_t GetFormat() const = 0;
    virtual uint8_t* Lock(int32_t row, uint8_t** rowPointer, int32_t* pitch) = 0;
    virtual void Unlock(uint8_t* pixels) = 0;
    virtual void Assign(const IBitmap* other) = 0;
    virtual void FreePixels() = 0;
    virtual void* GetExtra() const = 0;
    virtual void Attach(uint8_t* block, int32_t size) = 0;
};

class TBitmap : public IBitmap {
public:
    static TBitmap* Create();
    TBitmap() = default;
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    void LoadFromStream(CStream* stream) override;
    // The same from (data, length); returns the bytes consumed.
    uint32_t LoadFromMemory(const uint8_t* data, uint32_t length);
    void SetWidth(int32_t width) override;
    int32_t GetWidth() const override { return m_width; }
    void SetHeight(int32_t height) override;
    int32_t GetHeight() const override { return m_height; }
    void SetFormat(int32_t format) override;
    int32_t GetFormat() const override { return m_format; }
    uint8_t* Lock(int32_t row, uint8_t** rowPointer, int32_t* pitch) override;
    void Unlock(uint8_t* pixels) override;
    void Assign(const IBitmap* other) override;
    void FreePixels() override;
    void* GetExtra() const override { return m_extra; }
    void Attach(uint8_t* block, int32_t size) override;

    int32_t GetPitch() const { return m_pitch; }
    int32_t GetChangeCounter() const { return m_changeCounter; }
    int32_t GetBlockSize() const { return m_blockSize; }

    // Bytes per row of a format (rows are not padded).
    static int32_t PitchFor(int32_t format, int32_t width);
    static int32_t FormatForBitsPerPixel(int32_t bitsPerPixel);

private:
    void Release();
    void UpdatePitch() { m_pitch = PitchFor(m_format, m_width); }

    uint8_t* m_block = nullptr;
    int32_t m_blockSize = 0;
    uint8_t* m_pixels = nullptr;
    int32_t m_format = kBitmapFormat32;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_pitch = 0;
    int32_t m_changeCounter = -1;
    void* m_extra = nullptr;
};

class IBitmapLoader {
public:
    virtual ~IBitmapLoader() = default;
    virtual int32_t GetFrameCount() const = 0;
    virtual IBitmap* GetFrame(int32_t index) const = 0;
};

class BitmapLoader : public IBitmapLoader {
public:
    // Copies width x height x 4 bytes of pixels (rows in the order given)
    // behind a 32-bit header. Null when the size is not acceptable.
    static BitmapLoader* Create(const uint8_t* pixels, int32_t width, int32_t height);
    ~BitmapLoader() override;
    BitmapLoader(const BitmapLoader&) = delete;
    BitmapLoader& operator=(const BitmapLoader&) = delete;

    int32_t GetFrameCount() const override { return m_frameCount; }
    // A new TBitmap attached to a copy of the block; the caller deletes it.
    IBitmap* GetFrame(int32_t index) const override;

private:
    BitmapLoader() = default;
    int32_t m_frameCount = 0;
    uint8_t* m_block = nullptr;
    int32_t m_blockSize = 0;
};
