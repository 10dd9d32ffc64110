/*
 * Keeps the bytes of a PNG splash and draws them, centred, into the current OpenGL context.
 * Setting an image only stores its bytes; the first draw decodes and uploads them, and later draws
 * reuse the texture. The bytes, texture, size and failure flag are file-wide state that belongs
 * together, so replacing or releasing the image resets them all. Because both also delete the
 * texture, they need the same context current as drawing does.
 */
#include "platform/splash_view.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "graphics/gl/splash_draw.h"
#include "graphics/image/image_decode.h"
#include "platform/bundle.h"

namespace {

std::vector<uint8_t> s_bytes;
uint32_t s_texture = 0;
int s_width = 0, s_height = 0;
// Set after a failed decode so that later draws don't decode the same bytes again; new data clears
// it.
bool s_decodeFailed = false;

// Accepts regular files only, so a directory fails here. The swap comes last, leaving *out
// untouched when the file can't be opened.
bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(f);
    out->swap(bytes);
    return true;
}

void DeleteTexture() {
    GR_Splash_DeleteTexture(s_texture);
    s_texture = 0;
    s_width = s_height = 0;
}

// Decodes the kept bytes and uploads them once.
bool EnsureTexture() {
    if (s_texture != 0) return true;
    if (s_bytes.empty() || s_decodeFailed) return false;
    int w = 0, h = 0;
    const uint8_t* pixels = PngDecodeCached(s_bytes.data(), static_cast<int32_t>(s_bytes.size()), &w, &h, false);
    if (pixels == nullptr || w <= 0 || h <= 0) {
        PngFreeCached();
        // An unreadable image leaves the splash black.
        s_decodeFailed = true;
        DebugConsole->Output("Splash image could not be decoded\n");
        return false;
    }
    // The upload reads the decoded pixels, so it must come before PngFreeCached.
    s_texture = GR_Splash_CreateTexture(pixels, w, h);
    PngFreeCached();
    // Unlike a bad image, a failed upload doesn't set s_decodeFailed, so the next draw decodes and
    // tries again.
    if (s_texture == 0) return false;
    s_width = w;
    s_height = h;
    return true;
}

}  // namespace

void Splash_SetData(const void* data, int32_t size) {
    DeleteTexture();
    s_decodeFailed = false;
    s_bytes.clear();
    if (data != nullptr && size > 0) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        s_bytes.assign(p, p + size);
    }
}

bool Splash_SetFile(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, &bytes)) {
        const char* slash = strrchr(path, '/');
        const char* resources = GetBundleResourceDirectory();
        // "game/splash.png" is retried as "splash.png". No separator is added, so the directory
        // has to end in a slash.
        if (resources[0] == '\0' || !ReadFile(std::string(resources) + (slash != nullptr ? slash + 1 : path), &bytes)) {
            return false;
        }
    }
    Splash_SetData(bytes.data(), static_cast<int32_t>(bytes.size()));
    return true;
}

void Splash_Release() {
    DeleteTexture();
    s_bytes.clear();
    s_decodeFailed = false;
}

bool Splash_HasImage() { return !s_bytes.empty(); }

// A 1920 x 1080 image in a 640 x 480 view is wider in aspect, so it becomes 640 x 360 at y = 60; a
// square one becomes 480 x 480 at x = 80. Equal aspects, or a size of zero or less, give the whole
// view.
SplashRect Splash_ProportionalRect(float viewWidth, float viewHeight, float imageWidth, float imageHeight) {
    SplashRect r{0.0f, 0.0f, viewWidth, viewHeight};
    if (viewWidth <= 0.0f || viewHeight <= 0.0f || imageWidth <= 0.0f || imageHeight <= 0.0f) return r;
    const float viewAspect = viewWidth / viewHeight;
    const float imageAspect = imageWidth / imageHeight;
    if (imageAspect > viewAspect) {
        r.height = viewWidth / imageAspect;
        r.y = static_cast<float>(static_cast<int>((viewHeight - r.height) / 2.0f));
    } else if (imageAspect < viewAspect) {
        r.width = viewHeight * imageAspect;
        r.x = static_cast<float>(static_cast<int>((viewWidth - r.width) / 2.0f));
    }
    return r;
}

bool Splash_Draw(int viewWidth, int viewHeight) {
    if (viewWidth <= 0 || viewHeight <= 0) return false;
    // Clearing comes first so that the view is black even when no texture can be made.
    GR_Splash_Clear(viewWidth, viewHeight);
    if (!EnsureTexture()) return false;

    const SplashRect r = Splash_ProportionalRect(static_cast<float>(viewWidth), static_cast<float>(viewHeight),
                                                 static_cast<float>(s_width), static_cast<float>(s_height));
    GR_Splash_DrawTexture(s_texture, r.x, r.y, r.width, r.height, viewWidth, viewHeight);
    return true;
}
