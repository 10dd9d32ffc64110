#include "foundation/io/unzip.h"

#include <sys/stat.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/console.h"
#include "foundation/io/file_io.h"
#include "foundation/io/file_paths.h"
#include "foundation/memory_manager.h"

namespace {

// First allocation for an entry's data. Later growth follows the bytes that
// really arrive, so a header that claims a huge size costs nothing until the
// data is there.
constexpr zip_uint64_t kFirstBlock = 1u << 20;

// Reads the whole entry. Null when its data is damaged (a read error, a
// checksum failure, or fewer or more bytes than its header gives).
uint8_t* ReadEntry(zip_t* zip, zip_uint64_t index, zip_uint64_t size)
{
    zip_file_t* file = zip_fopen_index(zip, index, 0);
    if (file == nullptr) return nullptr;
    zip_uint64_t capacity = size < kFirstBlock ? size : kFirstBlock;
    auto* data = static_cast<uint8_t*>(MM_ALLOC(capacity));
    zip_uint64_t total = 0;
    bool damaged = false;
    while (total < size) {
        if (total == capacity) {
            capacity = capacity > size / 2 ? size : capacity * 2;
            data = static_cast<uint8_t*>(MM_REALLOC(data, capacity));
        }
        const zip_uint64_t want = capacity - total;
        const zip_int64_t got = zip_fread(file, data + total, want);
        if (got < 0) {
            damaged = true;
            break;
        }
        if (got == 0) break;
        if (static_cast<zip_uint64_t>(got) < want) printf("read underflow detected");
        total += static_cast<zip_uint64_t>(got);
    }
    // Reading on to the end is what makes the reader check the data's
    // checksum; an entry longer than its header says is damaged too.
    if (!damaged && total == size) {
        uint8_t extra;
        if (zip_fread(file, &extra, 1) != 0) damaged = true;
    }
    if (zip_fclose(file) != 0) damaged = true;
    if (damaged || total != size) {
        MM_FREE(data);
        return nullptr;
    }
    return data;
}

void WriteName(char* names, int32_t nameCapacity, int32_t nameStride, zip_uint64_t index, const std::string& text)
{
    if (names == nullptr || nameStride <= 0 || index >= static_cast<zip_uint64_t>(nameCapacity < 0 ? 0 : nameCapacity))
        return;
    snprintf(names + index * static_cast<size_t>(nameStride), static_cast<size_t>(nameStride), "%s", text.c_str());
}

void ApplyPermissions(zip_t* zip, zip_uint64_t index, const std::string& path)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0) return;
    const mode_t mode = static_cast<mode_t>((attributes >> 16) & 0777);
    if (mode == 0) return;
    char resolved[kPathAreaSize];
    ResolveSavePath(resolved, path.c_str(), sizeof resolved);
    if (resolved[0]) chmod(resolved, mode);
}

// True when the entries' compressed data, added up, is more than the archive
// holds: their data overlaps, the way a few kilobytes are made to unpack to
// any number of gigabytes (every entry reading the same deflated block).
// Entries that each have a place of their own always fit in the file.
bool EntriesShareData(zip_t* zip, zip_uint64_t count, zip_uint64_t archiveSize)
{
    zip_uint64_t total = 0;
    for (zip_uint64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip, i, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_COMP_SIZE)) continue;
        if (stat.comp_size > archiveSize - total) return true;
        total += stat.comp_size;
    }
    return false;
}

}  // namespace

bool Unzip_EntryNameIsSafe(const char* name)
{
    if (name == nullptr || name[0] == 0 || name[0] == '/' || name[0] == '\\') return false;
    const char* part = name;
    for (;;) {
        const size_t len = strcspn(part, "/\\");
        if (len == 2 && part[0] == '.' && part[1] == '.') return false;
        if (part[len] == 0) return true;
        part += len + 1;
    }
}

int32_t Unzip(const char* archive, const char* destination, int32_t nameCapacity, int32_t nameStride, char* names)
{
    int error = 0;
    zip_t* zip = archive != nullptr ? zip_open(archive, ZIP_RDONLY, &error) : nullptr;
    if (zip == nullptr) {
        DebugConsole->Output("Unable to open %s for decompression\n", archive ? archive : "");
        return 0;
    }
    const std::string folder = destination ? destination : "";
    zip_int64_t count = zip_get_num_entries(zip, 0);
    if (count < 0) count = 0;
    struct stat archiveStat;
    if (stat(archive, &archiveStat) != 0 ||
        EntriesShareData(zip, static_cast<zip_uint64_t>(count), static_cast<zip_uint64_t>(archiveStat.st_size))) {
        DebugConsole->Output("UNZIP: Entries of %s overlap; nothing is unpacked\n", archive);
        DebugConsole->Output("Unable to open %s for decompression\n", archive);
        zip_discard(zip);
        return 0;
    }
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const char* name = zip_get_name(zip, i, 0);
        if (!Unzip_EntryNameIsSafe(name)) {
            WriteName(names, nameCapacity, nameStride, i, "");
            DebugConsole->Output("UNZIP: Refused entry outside the destination: %s\n", name ? name : "");
            continue;
        }
        const std::string path = folder + "/" + name;
        WriteName(names, nameCapacity, nameStride, i, path);

        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip, i, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
            DebugConsole->Output("UNZIP: Damaged compressed file entry %s\n", name);
            continue;
        }
        if (stat.size == 0) continue;
        // The file layer writes at most this many bytes at once.
        if (stat.size > static_cast<zip_uint64_t>(INT32_MAX)) {
            DebugConsole->Output("UNZIP: Compressed file entry %s is too large\n", name);
            continue;
        }
        uint8_t* data = ReadEntry(zip, i, stat.size);
        if (data == nullptr) {
            DebugConsole->Output("UNZIP: Damaged compressed file entry %s\n", name);
            continue;
        }
        char resolved[kPathAreaSize];
        ResolveSavePath(resolved, path.c_str(), sizeof resolved);
        errno = 0;
        if (resolved[0] != 0 && SaveFileToSaveArea(path.c_str(), data, static_cast<int32_t>(stat.size))) {
            ApplyPermissions(zip, i, path);
        } else {
            // Which entry, where it was to go, and why it could not.
            const int err = errno;
            DebugConsole->Output("UNZIP: Failed to write compressed file entry %s to %s: %s\n", name, path.c_str(),
                                 resolved[0] == 0 ? "not a place in the save area"
                                                  : (err != 0 ? strerror(err) : "write failed"));
        }
        MM_FREE(data);
    }
    zip_discard(zip);
    return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}
