// libFuzzer target for the texts that cross the HTTP layer from untrusted
// hands: a server's header block into a request's header map
// (HttpParseResponseHeaders), raw response header lines as the client reads
// them, the request header text a game builds (the header split), and the
// file panels' filter text (ParseFileFilter).
//   http_text_fuzz CORPUS_DIR   (seeds: tests/data/fuzz/http_text/)
// Input: byte 0 picks the reader; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_panels.h"
#include "platform/http_headers.h"
#include "value/async/request_context.h"
#include "silent_consoles.h"

namespace {

// A header the client passed on may never carry a line break or a NUL.
void CheckClean(const std::string& text) {
    if (text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SilenceConsoles();
    if (size < 1 || size > 1 << 16) return 0;
    const uint8_t pick = data[0] % 4;
    // Texts stop at their first zero byte, as they do when they arrive.
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string cText(text.c_str());
    switch (pick) {
        case 0: {
            auto* context = new HTTP_REQ_CONTEXT("http://127.0.0.1/", 16, nullptr, nullptr, nullptr, false);
            HttpParseResponseHeaders(context, cText.c_str());
            HttpContext_Unlink(context);
            delete context;
            break;
        }
        case 1: {
            // The block cut into lines as the client receives them; the
            // headers it keeps must split back into the same pairs.
            std::string headerText;
            size_t start = 0;
            while (start < text.size()) {
                size_t end = text.find('\n', start);
                end = end == std::string::npos ? text.size() : end + 1;
                std::vector<char> line(text.begin() + static_cast<std::ptrdiff_t>(start),
                                       text.begin() + static_cast<std::ptrdiff_t>(end));
                if (HttpTakeResponseHeaderLine(line.data(), line.size(), &headerText)) headerText.clear();
                start = end;
            }
            for (const auto& h : HttpSplitRequestHeaders(headerText.c_str())) {
                CheckClean(h.first);
                CheckClean(h.second);
            }
            break;
        }
        case 2:
            for (const auto& h : HttpSplitRequestHeaders(cText.c_str())) {
                CheckClean(h.first);
                CheckClean(h.second);
                if (!HttpIsToken(h.first.data(), h.first.size())) __builtin_trap();
            }
            break;
        default: {
            std::vector<std::string> extensions;
            if (ParseFileFilter(cText.c_str(), &extensions)) {
                FileFilterAllows(extensions, cText.c_str());
            } else if (!extensions.empty()) {
                __builtin_trap();
            }
            break;
        }
    }
    return 0;
}
