#include "graphics/image/png_writer.h"

#include <png.h>

#include <csetjmp>

#include "foundation/console.h"
#include "foundation/io/file_paths.h"
#include "foundation/io/load_save_file.h"
#include "foundation/memory_manager.h"

namespace {

void WriteToFile(png_structp png, png_bytep data, png_size_t length)
{
    LoadSaveFile* file = static_cast<LoadSaveFile*>(png_get_io_ptr(png));
    if (length > INT32_MAX || LoadSave_fwrite(data, 1, int32_t(length), file) != int32_t(length)) {
        png_error(png, "write failed");
    }
}

void FlushNothing(png_structp) {}

// Stages of the write, each with the message reported when libpng fails in it.
enum Stage { kInitIo, kHeader, kBytes, kEnd };
const char* const kStageMessages[] = {
    "[write_png_file] Error during init_io\n",
    "[write_png_file] Error during writing header\n",
    "[write_png_file] Error during writing bytes",
    "[write_png_file] Error during end of write",
};

}  // namespace

bool write_png_file(const char* name, const uint8_t* pixels, int width, int height)
{
    if (name == nullptr || pixels == nullptr) return false;
    // The file is built in memory and written to the save area (creating its
    // directories) when it is closed.
    char path[kPathAreaSize];
    ResolveSavePath(path, name, sizeof path);
    if (path[0] == 0) return false;
    LoadSaveFile* file = LoadSave_fopen(path, "wb");
    if (file == nullptr) return false;

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        DebugConsole->Output("[write_png_file] png_create_write_struct failed\n");
        LoadSave_fclose(file);
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        DebugConsole->Output("[write_png_file] png_create_info_struct failed\n");
        png_destroy_write_struct(&png, nullptr);
        LoadSave_fclose(file);
        return false;
    }

    // Volatile: read after a long jump back into this frame.
    volatile int stage = kInitIo;
    png_bytep* volatile rows = nullptr;
    volatile bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, file, WriteToFile, FlushNothing);

        stage = kHeader;
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);

        stage = kBytes;
        rows = static_cast<png_bytep*>(MM_ALLOC(sizeof(png_bytep) * uint64_t(height)));
        if (rows == nullptr) png_error(png, "out of memory");
        for (int i = 0; i < height; ++i) rows[i] = const_cast<png_bytep>(pixels) + size_t(i) * size_t(width) * 4;
        png_write_image(png, rows);

        stage = kEnd;
        png_write_end(png, nullptr);
        ok = true;
    } else {
        DebugConsole->Output("%s", kStageMessages[stage]);
    }
    MM_FREE(rows);
    png_destroy_write_struct(&png, &info);
    // A file that could not be written out is a failure, not a save.
    if (!LoadSave_fclose(file)) ok = false;
    return ok;
}
