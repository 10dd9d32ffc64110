#include "graphics/image/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "foundation/console.h"
#include "foundation/memory_manager.h"

namespace {

void WriteToFile(png_structp png, png_bytep data, png_size_t length)
{
    FILE* file = static_cast<FILE*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, file) != length) png_error(png, "write failed");
}

void FlushNothing(png_structp) {}

void CreateDirectoryForFile(const char* path)
{
    std::error_code ec;
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
}

// Stages of the write, each with the message reported when libpng fails in it.
enum Stage { kInitIo, kHeader, kBytes, kEnd };
const char* const kStageMessages[] = {
    "[write_png_file] Error during init_io\n",
    "[write_png_file] Error during writing header\n",
    "[write_png_file] Error during writing bytes",
    "[write_png_file] Error during end of write",
};

}  // namespace

bool write_png_file(const char* path, const uint8_t* pixels, int width, int height)
{
    if (path == nullptr || pixels == nullptr) return false;
    CreateDirectoryForFile(path);
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        DebugConsole->Output("[write_png_file] png_create_write_struct failed\n");
        std::fclose(file);
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        DebugConsole->Output("[write_png_file] png_create_info_struct failed\n");
        png_destroy_write_struct(&png, nullptr);
        std::fclose(file);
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
    if (std::fclose(file) != 0) ok = false;
    return ok;
}
