// JPEG decoding through libjpeg from a buffer in memory.
#include <cstddef>
#include <cstdio>
// libjpeg's header needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "graphics/image/image_decode.h"

namespace {

// libjpeg's standard manager ends the process on a fatal error; a damaged
// image must only fail its own decode, so fatal errors jump back instead.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo)
{
    JpegErrorManager* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    char text[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, text);
    DebugConsole->Output("JPEG_Decode :: %s\n", text);
    longjmp(err->jump, 1);
}

void OutputMessage(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, text);
    DebugConsole->Output("JPEG_Decode :: %s\n", text);
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// The whole image is in the buffer from the start: asking for more means the
// data ended early, which fails the decode instead of spinning on no data.
boolean FillInputBuffer(j_decompress_ptr cinfo)
{
    ERREXIT(cinfo, JERR_INPUT_EOF);
    return FALSE;
}

void SkipInputData(j_decompress_ptr cinfo, long count)
{
    if (count <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    if (static_cast<unsigned long>(count) > src->bytes_in_buffer) ERREXIT(cinfo, JERR_INPUT_EOF);
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}

void ConvertRow(const uint8_t* in, int components, uint32_t width, uint8_t* out)
{
    for (uint32_t x = 0; x < width; ++x, out += 4) {
        switch (components) {
            case 1:
                out[0] = out[1] = out[2] = in[x];
                out[3] = 255;
                break;
            case 3:
                out[0] = in[x * 3];
                out[1] = in[x * 3 + 1];
                out[2] = in[x * 3 + 2];
                out[3] = 255;
                break;
            case 4:
                std::memcpy(out, in + x * 4, 4);
                break;
            default:
                break;
        }
    }
}

}  // namespace

uint8_t* JPEG_Decode(const void* data, int32_t length, int* width, int* height)
{
    if (data == nullptr || length <= 0) return nullptr;

    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    jpeg_source_mgr source;
    // Volatile: both are freed on the error path after the long jump.
    uint8_t* volatile row = nullptr;
    uint8_t* volatile pixels = nullptr;

    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.output_message = OutputMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        MM_FREE(row);
        MM_FREE(pixels);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);

    source.next_input_byte = static_cast<const JOCTET*>(data);
    source.bytes_in_buffer = static_cast<size_t>(length);
    source.init_source = InitSource;
    source.fill_input_buffer = FillInputBuffer;
    source.skip_input_data = SkipInputData;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = TermSource;
    cinfo.src = &source;

    int header;
    do {
        header = jpeg_read_header(&cinfo, FALSE);
    } while (header == JPEG_HEADER_TABLES_ONLY);
    if (header != JPEG_HEADER_OK || !ImageSizeAcceptable(cinfo.image_width, cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }

    jpeg_start_decompress(&cinfo);
    uint32_t w = cinfo.output_width;
    uint32_t h = cinfo.output_height;
    int components = cinfo.output_components;
    if (!ImageSizeAcceptable(w, h)) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    row = static_cast<uint8_t*>(MM_ALLOC(uint64_t(w) * uint64_t(components)));
    pixels = static_cast<uint8_t*>(MM_ALLOC_CLEAR(uint64_t(w) * h * 4));
    if (row == nullptr || pixels == nullptr) ERREXIT(&cinfo, JERR_OUT_OF_MEMORY);

    while (cinfo.output_scanline < h) {
        uint32_t y = cinfo.output_scanline;
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) ERREXIT(&cinfo, JERR_INPUT_EOF);
        ConvertRow(row, components, w, pixels + size_t(y) * w * 4);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    MM_FREE(row);

    if (width) *width = static_cast<int>(w);
    if (height) *height = static_cast<int>(h);
    return pixels;
}
