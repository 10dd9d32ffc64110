#include "foundation/io/unzip.h"

#include <sys/stat.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "foundation/io/atomic_file.h"
#include "foundation/io/atomic_file_batch.h"
#include "foundation/io/file_io.h"
#include "foundation/io/file_paths.h"

namespace {

// The most of an entry held in memory at once: entries go to their files
// piece by piece, so one that inflates to gigabytes costs no more memory
// than a small one.
constexpr zip_uint64_t kPiece = 1u << 20;
// Files written before they are all put in place together.
constexpr size_t kBatchFiles = 4096;

enum class EntryCopy { Written, Waiting, Damaged, NotWritten };

// Streams the entry into a new file at the resolved path, which replaces the
// old one only once every byte has come and checked out: the batch puts it in
// place (Waiting), or it is in place already (Written). Damaged: a read
// error, a checksum failure, or fewer or more bytes than its header gives
// (nothing is written). NotWritten: the file could not be written (errno
// says why).
EntryCopy CopyEntry(zip_t* zip, zip_uint64_t index, zip_uint64_t size, const char* resolved, AtomicFileBatch& batch)
{
    zip_file_t* file = zip_fopen_index(zip, index, 0);
    if (file == nullptr) return EntryCopy::Damaged;
    std::vector<uint8_t> piece(size < kPiece ? size : kPiece);
    AtomicFile out;
    zip_uint64_t total = 0;
    bool damaged = false;
    bool writeFailed = false;
    int writeError = 0;
    while (total < size) {
        const zip_uint64_t want = size - total < piece.size() ? size - total : piece.size();
        const zip_int64_t got = zip_fread(file, piece.data(), want);
        if (got < 0) {
            damaged = true;
            break;
        }
        if (got == 0) break;
        if (static_cast<zip_uint64_t>(got) < want) printf("read underflow detected");
        // The file is begun with the first bytes that really came.
        if (!out.IsOpen()) {
            CreateDirectoriesFor(resolved);
            if (!out.Open(resolved)) {
                writeFailed = true;
                writeError = errno;
                break;
            }
        }
        if (!out.Write(piece.data(), static_cast<size_t>(got))) {
            writeFailed = true;
            writeError = errno;
            break;
        }
        total += static_cast<zip_uint64_t>(got);
    }
    // Reading on to the end is what makes the reader check the data's
    // checksum; an entry longer than its header says is damaged too.
    if (!damaged && !writeFailed && total == size) {
        uint8_t extra;
        if (zip_fread(file, &extra, 1) != 0) damaged = true;
    }
    if (zip_fclose(file) != 0) damaged = true;
    if (writeFailed) {
        out.Discard();
        errno = writeError;
        return EntryCopy::NotWritten;
    }
    if (damaged || total != size) {
        out.Discard();
        return EntryCopy::Damaged;
    }
    errno = 0;
    const size_t waiting = batch.Size();
    if (!batch.Add(out, static_cast<size_t>(index))) return EntryCopy::NotWritten;
    return batch.Size() > waiting ? EntryCopy::Waiting : EntryCopy::Written;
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
    // Which entry could not be written, where it was to go, and why.
    const auto reportNotWritten = [](const char* name, const std::string& path, bool placeless, int err) {
        DebugConsole->Output("UNZIP: Failed to write compressed file entry %s to %s: %s\n", name, path.c_str(),
                             placeless ? "not a place in the save area" : (err != 0 ? strerror(err) : "write failed"));
    };
    AtomicFileBatch batch;
    const auto placed = [&](size_t index, bool ok, int err) {
        const char* name = zip_get_name(zip, index, 0);
        const std::string path = folder + "/" + (name ? name : "");
        if (ok) ApplyPermissions(zip, index, path);
        else reportNotWritten(name ? name : "", path, false, err);
    };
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
        // No game file is larger: the file layer reads and writes at most
        // this many bytes at once.
        if (stat.size > static_cast<zip_uint64_t>(INT32_MAX)) {
            DebugConsole->Output("UNZIP: Compressed file entry %s is too large\n", name);
            continue;
        }
        char resolved[kPathAreaSize];
        ResolveSavePath(resolved, path.c_str(), sizeof resolved);
        // An earlier entry waiting to be put at this path, or where a folder
        // of it goes, is put there first.
        if (resolved[0] != 0 && batch.Holds(resolved)) batch.Commit(placed);
        errno = 0;
        const EntryCopy copied =
            resolved[0] != 0 ? CopyEntry(zip, i, stat.size, resolved, batch) : EntryCopy::NotWritten;
        if (copied == EntryCopy::Written) {
            ApplyPermissions(zip, i, path);
        } else if (copied == EntryCopy::Damaged) {
            DebugConsole->Output("UNZIP: Damaged compressed file entry %s\n", name);
        } else if (copied == EntryCopy::NotWritten) {
            reportNotWritten(name, path, resolved[0] == 0, errno);
        }
        if (batch.Size() >= kBatchFiles) batch.Commit(placed);
    }
    batch.Commit(placed);
    zip_discard(zip);
    return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}
