// The vector data reader: walks the data once, within its byte length, and
// builds the records of vector_data.h (gradient and bitmap textures
// included). Private to sprite/vector/.
#pragma once
#include <cstdint>


struct SWF_DictionaryItem;
struct SWF_Timeline;
struct CMask;

struct VectorReadOptions {
    bool fromDataFile;         // SPRT data: page entries, and the chunk's precise flag
    bool precise;              // the chunk's precise flag (data-file sprites)
    int32_t pageEntryCount;    // page entries the data may name
};

// What a successful read gives; the caller takes ownership.
struct VectorReadResult {
    SWF_DictionaryItem** items = nullptr;
    int32_t itemCount = 0;
    SWF_Timeline* timeline = nullptr;
    uint32_t version = 0;
    uint32_t maskRecords = 0;  // masks stored in the data
    int64_t maskWidth = 0, maskHeight = 0;
    bool precise = false;      // after the mask rule
    CMask* masks = nullptr;    // expanded when precise and there are masks
    int32_t maskCount = 0;
};

// False, with a text naming the fault and the byte it was found at, when the
// data is malformed; nothing is kept then.
bool VectorData_Read(const uint8_t* data, uint64_t length, const VectorReadOptions& options,
                     VectorReadResult* result, const char** error, uint64_t* errorAt);

// Frees records made by the reader (textures through TextureFree).
void VectorData_FreeItems(SWF_DictionaryItem** items, int32_t count);
void VectorData_FreeTimeline(SWF_Timeline* timeline);
void VectorData_FreeMasks(CMask* masks, int32_t count);

// Decodes a bitmap item's image data into a texture (vector_bitmaps.cpp).
// False, with the fault, when the data breaks the format's sizes (palette
// indices, pixel counts, alpha); an image that merely fails to decode gives
// true and no texture.
struct SWF_BitmapItem;
bool VectorBitmap_Decode(SWF_BitmapItem* item, uint32_t format, uint32_t width, uint32_t height,
                         const uint8_t* jpegTables, uint32_t jpegTablesLength, const uint8_t* data1,
                         uint32_t length1, const uint8_t* data2, uint32_t length2, const uint8_t* data3,
                         uint32_t length3, const char** error);
