/*
 * Turns atlas text into two linked lists, one of pages and one of regions, in a single forward
 * pass. LineReader hands out trimmed spans of the caller's buffer, and the helpers turn those
 * spans into keywords, numbers or copied strings. A blank line closes the current page, the next
 * non-blank line names a new one, and other name lines start regions of the current page. Nodes
 * join their list before their fields are read, so a format error at any point can release
 * everything through Atlas_Dispose. Page textures are requested before the regions of that page
 * are read, because region coordinates are divided by the page size.
 */
#include "skeleton/atlas/atlas.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "skeleton/runtime/runtime_memory.h"

namespace {

// Half-open range into the text being parsed. It owns nothing and has no terminator, so a string
// that must outlive the text goes through CopySpan.
struct Span {
    const char* begin;
    const char* end;
};

// Positions must match the AtlasFormat values, since the index found here is cast straight to the
// enum.
const char* const kFormatNames[] = {"",       "Alpha",    "Intensity", "LuminanceAlpha",
                                    "RGB565", "RGBA4444", "RGB888",    "RGBA8888"};
// Positions must match the AtlasFilter values for the same reason.
const char* const kFilterNames[] = {"",
                                    "Nearest",
                                    "Linear",
                                    "MipMap",
                                    "MipMapNearestNearest",
                                    "MipMapLinearNearest",
                                    "MipMapNearestLinear",
                                    "MipMapLinearLinear"};

// The cast matters: isspace is undefined for negative values, which bytes above 127 become where
// char is signed.
bool IsSpace(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

// Also drops the '\r' of CRLF line ends. A blank line comes out as an empty span, which
// Atlas_Create takes as the end of a page.
Span Trim(Span s) {
    while (s.begin < s.end && IsSpace(*s.begin)) ++s.begin;
    while (s.end > s.begin && IsSpace(s.end[-1])) --s.end;
    return s;
}

struct LineReader {
    const char* pos;
    const char* end;

    // The next line, trimmed; false at the end of the text.
    bool ReadLine(Span* line) {
        if (pos >= end) return false;
        const char* lineEnd = static_cast<const char*>(memchr(pos, '\n', static_cast<size_t>(end - pos)));
        // The last line may lack a '\n'; it then runs to the end of the text.
        if (lineEnd == nullptr) lineEnd = end;
        *line = Trim(Span{pos, lineEnd});
        pos = lineEnd < end ? lineEnd + 1 : end;
        return true;
    }

    // The value after the first ':' of the next line; false without a line or ':'.
    bool ReadValue(Span* value) {
        Span line;
        if (!ReadLine(&line)) return false;
        // Only the first ':' splits, so "a: b:c" gives "b:c". The line is consumed even when there
        // is no ':'.
        const char* colon = static_cast<const char*>(memchr(line.begin, ':', static_cast<size_t>(line.end - line.begin)));
        if (colon == nullptr) return false;
        *value = Trim(Span{colon + 1, line.end});
        return true;
    }

    // Up to four comma-separated parts of a value line (everything after a
    // third comma is the fourth); 0 without a line or ':'.
    int ReadTuple(Span parts[4]) {
        Span value;
        if (!ReadValue(&value)) return 0;
        // n counts the parts already cut off at a comma. "size: 64, 32" leaves the loop with n =
        // 1, stores "32" as the second part and returns 2. Parts past the returned count keep
        // their old contents, so callers must check the count before reading them.
        int n = 0;
        const char* start = value.begin;
        for (; n < 3; ++n) {
            const char* comma =
                static_cast<const char*>(memchr(start, ',', static_cast<size_t>(value.end - start)));
            if (comma == nullptr) break;
            parts[n] = Trim(Span{start, comma});
            start = comma + 1;
        }
        parts[n] = Trim(Span{start, value.end});
        return n + 1;
    }
};

// A value equals a keyword when it is a prefix of it (so "" equals every keyword).
bool Matches(Span value, const char* keyword) {
    // The length test comes first so that memcmp stays inside the keyword.
    const size_t n = static_cast<size_t>(value.end - value.begin);
    return strlen(keyword) >= n && memcmp(keyword, value.begin, n) == 0;
}

// strtol needs a terminator, which a span lacks, so up to 31 characters are copied first. Text
// without leading digits gives 0, "4,5" gives 4, and values outside 32 bits are clamped.
int32_t ToInt(Span s) {
    char buffer[32];
    size_t n = static_cast<size_t>(s.end - s.begin);
    if (n >= sizeof buffer) n = sizeof buffer - 1;
    memcpy(buffer, s.begin, n);
    buffer[n] = '\0';
    const long v = strtol(buffer, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The caller owns the result; an empty span gives an empty string, not null.
char* CopySpan(Span s) {
    const size_t n = static_cast<size_t>(s.end - s.begin);
    char* text = static_cast<char*>(SKEL_MALLOC(n + 1));
    memcpy(text, s.begin, n);
    text[n] = '\0';
    return text;
}

// Scans the names from the last to the first (index 0 excluded); no match is 0.
int32_t IndexOf(const char* const names[8], Span value) {
    // The direction decides ties, because a short value can be a prefix of several names: "RGBA"
    // fits entries 7 and 5 and gives 7.
    for (int32_t i = 7; i > 0; --i)
        if (Matches(value, names[i])) return i;
    return 0;
}

// A page size of 0 gives coordinate 0 instead of a division by zero.
float Ratio(int64_t value, int32_t size) {
    return size != 0 ? static_cast<float>(value) / static_cast<float>(size) : 0.0f;
}

// All four parts must be filled, so call it only after ReadTuple returned 4. The region that
// receives the array frees it.
int32_t* FourInts(const Span parts[4]) {
    int32_t* values = SKEL_NEW_ARRAY(int32_t, 4);
    for (int i = 0; i < 4; ++i) values[i] = ToInt(parts[i]);
    return values;
}

}  // namespace

Atlas* Atlas_Create(const char* text, int32_t length, const char* directory, void* rendererObject) {
    Atlas* atlas = SKEL_NEW(Atlas);
    atlas->rendererObject = rendererObject;
    // Missing or empty text yields an empty atlas; null is kept for format errors.
    if (text == nullptr || length <= 0) return atlas;
    if (directory == nullptr) directory = "";
    const size_t dirLength = strlen(directory);
    // An empty directory gets no slash, which would otherwise turn a relative page name into a
    // path from the root.
    const bool needsSlash = dirLength > 0 && directory[dirLength - 1] != '/' && directory[dirLength - 1] != '\\';

    LineReader reader{text, text + length};
    AtlasPage* page = nullptr;
    AtlasPage* lastPage = nullptr;
    AtlasRegion* lastRegion = nullptr;
    Span line;
    Span tuple[4];
    while (reader.ReadLine(&line)) {
        if (line.begin == line.end) {
            page = nullptr;
            continue;
        }
        if (page == nullptr) {
            // AtlasPage_Create needs a terminated string and makes its own copy, so this one is
            // temporary.
            char* name = CopySpan(line);
            page = AtlasPage_Create(atlas, name);
            SKEL_FREE(name);
            if (lastPage == nullptr) atlas->pages = page;
            else lastPage->next = page;
            lastPage = page;

            // The size line is optional and is recognised by having exactly two parts. With any
            // other count, the line just read is already the format line.
            int n = reader.ReadTuple(tuple);
            if (n == 0) goto fail;
            if (n == 2) {
                page->width = ToInt(tuple[0]);
                page->height = ToInt(tuple[1]);
                if (reader.ReadTuple(tuple) == 0) goto fail;
            }
            page->format = static_cast<AtlasFormat>(IndexOf(kFormatNames, tuple[0]));
            n = reader.ReadTuple(tuple);
            if (n == 0) goto fail;
            page->minFilter = static_cast<AtlasFilter>(IndexOf(kFilterNames, tuple[0]));
            page->magFilter = static_cast<AtlasFilter>(n > 1 ? IndexOf(kFilterNames, tuple[1]) : 0);
            Span repeat;
            if (!reader.ReadValue(&repeat)) goto fail;
            // Both axes start clamped, and "x", "y" or "xy" switches the named ones to repeat. The
            // length checks are needed because Matches accepts prefixes: a lone "x" would also
            // match "xy".
            page->uWrap = page->vWrap = ATLAS_CLAMP_TO_EDGE;
            if (!Matches(repeat, "none")) {
                const size_t rn = static_cast<size_t>(repeat.end - repeat.begin);
                if (rn == 1 && *repeat.begin == 'x') page->uWrap = ATLAS_REPEAT;
                else if (rn == 1 && *repeat.begin == 'y') page->vWrap = ATLAS_REPEAT;
                else if (rn > 1 && Matches(repeat, "xy")) page->uWrap = page->vWrap = ATLAS_REPEAT;
            }
            const size_t nameLength = strlen(page->name);
            char* path = static_cast<char*>(SKEL_MALLOC(dirLength + (needsSlash ? 1 : 0) + nameLength + 1));
            memcpy(path, directory, dirLength);
            if (needsSlash) path[dirLength] = '/';
            memcpy(path + dirLength + (needsSlash ? 1 : 0), page->name, nameLength + 1);
            // Runs once the name, format, filters and wraps are set. The hook may correct the page
            // size, so it has to come before the divisions by page->width and page->height below.
            Host_CreateAtlasTexture(page, path);
            SKEL_FREE(path);
            continue;
        }

        AtlasRegion* region = AtlasRegion_Create();
        if (lastRegion == nullptr) atlas->regions = region;
        else lastRegion->next = region;
        lastRegion = region;
        // page is not null here, as the branch above handles that case and continues.
        region->page = page;
        region->name = CopySpan(line);

        Span value;
        if (!reader.ReadValue(&value)) goto fail;
        region->rotate = Matches(value, "true") ? 1 : 0;
        if (reader.ReadTuple(tuple) != 2) goto fail;
        region->x = ToInt(tuple[0]);
        region->y = ToInt(tuple[1]);
        if (reader.ReadTuple(tuple) != 2) goto fail;
        region->width = ToInt(tuple[0]);
        region->height = ToInt(tuple[1]);
        // Sums of two 32-bit numbers of the text are taken in 64 bits.
        const int64_t x = region->x, y = region->y, width = region->width, height = region->height;
        // A rotated region lies on its side in the page, so its width and height swap. With x =
        // 10, width = 30, height = 20 and a page 100 wide, u2 is 0.3 when rotated and 0.4 when
        // not.
        region->u = Ratio(x, page->width);
        region->v = Ratio(y, page->height);
        region->u2 = Ratio(x + (region->rotate ? height : width), page->width);
        region->v2 = Ratio(y + (region->rotate ? width : height), page->height);
        int n = reader.ReadTuple(tuple);
        if (n == 0) goto fail;
        // Up to two optional four-part lines may come before the original size: the first is
        // splits, the second pads. Each one found makes the reader fetch another line, so tuple
        // ends up holding the original size.
        if (n == 4) {
            region->splits = FourInts(tuple);
            n = reader.ReadTuple(tuple);
            if (n == 0) goto fail;
            if (n == 4) {
                region->pads = FourInts(tuple);
                n = reader.ReadTuple(tuple);
                if (n == 0) goto fail;
            }
        }
        // The unpacked size and the offsets need two numbers each.
        if (n < 2) goto fail;
        region->originalWidth = ToInt(tuple[0]);
        region->originalHeight = ToInt(tuple[1]);
        if (reader.ReadTuple(tuple) < 2) goto fail;
        region->offsetX = ToInt(tuple[0]);
        region->offsetY = ToInt(tuple[1]);
        if (!reader.ReadValue(&value)) goto fail;
        region->index = ToInt(value);
    }
    return atlas;

fail:
    // Reaches the half-read page or region too, since both were linked before their fields were
    // parsed.
    Atlas_Dispose(atlas);
    return nullptr;
}

Atlas* Atlas_CreateFromFile(const char* path, void* rendererObject) {
    const char* slash = strrchr(path, '/');
    const char* backslash = strrchr(path, '\\');
    // Picks the later of the two separators, so paths mixing '/' and '\\' work. path must not be
    // null.
    const char* last = slash == nullptr ? backslash : (backslash == nullptr || slash > backslash ? slash : backslash);
    size_t dirLength = last == nullptr ? 0 : static_cast<size_t>(last - path);
    if (last == path) dirLength = 1;  // a separator at position 0 stays
    char* directory = static_cast<char*>(SKEL_MALLOC(dirLength + 1));
    memcpy(directory, path, dirLength);
    directory[dirLength] = '\0';
    int32_t length = 0;
    char* text = Host_ReadFile(path, &length);
    Atlas* atlas = text != nullptr ? Atlas_Create(text, length, directory, rendererObject) : nullptr;
    // The text can go at once, because the atlas keeps copies of the names and no spans.
    SKEL_FREE(text);
    SKEL_FREE(directory);
    return atlas;
}

// Returns the first region in list order whose name equals either the full name or its last part.
// For "ui/hero", a region "hero" listed before "ui/hero" wins.
AtlasRegion* Atlas_FindRegion(const Atlas* atlas, const char* name) {
    if (atlas == nullptr || name == nullptr) return nullptr;
    const size_t n = strlen(name);
    // The part after a '/' that lies before the last character.
    const char* base = nullptr;
    // Later slashes overwrite earlier ones, so the last one counts. Writing i + 1 < n keeps an
    // empty name from wrapping the unsigned length.
    for (size_t i = 0; i + 1 < n; ++i)
        if (name[i] == '/') base = name + i + 1;
    for (AtlasRegion* r = atlas->regions; r != nullptr; r = r->next) {
        if (strcmp(r->name, name) == 0) return r;
        if (base != nullptr && strcmp(r->name, base) == 0) return r;
    }
    return nullptr;
}

// Each next pointer is read before its node is freed. Regions obtained from Atlas_FindRegion die
// with the atlas.
void Atlas_Dispose(Atlas* atlas) {
    if (atlas == nullptr) return;
    AtlasPage* page = atlas->pages;
    while (page != nullptr) {
        AtlasPage* next = page->next;
        AtlasPage_Dispose(page);
        page = next;
    }
    AtlasRegion* region = atlas->regions;
    while (region != nullptr) {
        AtlasRegion* next = region->next;
        AtlasRegion_Dispose(region);
        region = next;
    }
    SKEL_FREE(atlas);
}

AtlasPage* AtlasPage_Create(Atlas* atlas, const char* name) {
    AtlasPage* page = SKEL_NEW(AtlasPage);
    page->atlas = atlas;
    page->name = SkeletalRuntime_CopyText(name);
    // Set at creation because AtlasPage_Dispose calls the host hook even if parsing failed before
    // a texture was requested.
    page->rendererObject = ATLAS_NO_TEXTURE;
    return page;
}

void AtlasPage_Dispose(AtlasPage* page) {
    if (page == nullptr) return;
    // The hook receives the whole page, so it must run before the name and the page are freed.
    Host_DisposeAtlasTexture(page);
    SKEL_FREE(page->name);
    SKEL_FREE(page);
}

AtlasRegion* AtlasRegion_Create() { return SKEL_NEW(AtlasRegion); }

// Frees the name and both optional arrays; the page belongs to the atlas and is left alone.
void AtlasRegion_Dispose(AtlasRegion* region) {
    if (region == nullptr) return;
    SKEL_FREE(region->name);
    SKEL_FREE(region->splits);
    SKEL_FREE(region->pads);
    SKEL_FREE(region);
}
