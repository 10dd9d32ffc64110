// Files replaced whole. The new bytes go to a temporary file beside the old
// one ("." + its name + a unique part + ".tmp", hidden from the game's file
// searches), are flushed and synced to the disk, and the temporary file is
// renamed over the old name; then the folder is synced so that the rename
// itself lasts. A crash at any moment leaves the old file or the new one
// whole, never an empty or half-written file, and a failed write leaves the
// old file as it was.
//
// A symbolic link is followed: the file it names is replaced. A name that is
// a device or a pipe cannot be renamed over and is written in place, as is a
// file whose folder refuses new files while the file itself may be written.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile() { Discard(); }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Starts the replacement of the file at path; with keepContent the new
    // file starts as a copy of the current one (for appending). False, with
    // errno set, when nothing could be started.
    bool Open(const char* path, bool keepContent = false);
    bool IsOpen() const { return m_fd >= 0; }
    // Appends bytes; false once any write has failed (and then Commit fails).
    bool Write(const void* data, size_t length);
    // A buffered stream over the new file for writers that format text; it
    // belongs to this object and ends with Commit or Discard.
    FILE* Stream();
    // Makes the new file the file at the path; false (errno set, the old
    // file untouched) when any step fails. Closes in every case.
    bool Commit();
    // Drops the new file; the old one stays.
    void Discard();
    // For AtomicFileBatch: closes the new file unsynced and hands over its
    // temporary name and the name it replaces. A file written in place is
    // committed here instead (*temporary left empty). False, errno set and
    // the new file dropped, when any write failed.
    bool Finish(std::string* temporary, std::string* target);

private:
    // Closes the new file; false, errno set, when the close failed.
    bool Close();
    // Removes the new file's temporary file (when there is one); false, with
    // errno set to err.
    bool DropTemporary(int err);

    std::string m_target;
    std::string m_temporary;  // empty when written in place
    int m_fd = -1;
    FILE* m_stream = nullptr;
    bool m_failed = false;
};

// Removes the temporary files AtomicFile writers left under the folder (its
// sub-folders too; links are not followed): a process killed while it saved
// leaves its temporary file beside the target. Only names of the writers'
// own pattern go, and only those of processes that are gone (another process
// may be saving into the same folder right now). The number removed.
int AtomicFile_RemoveStale(const char* folder);

// The folder of a path ("." for a bare name, "/" for a name in the root).
std::string AtomicFile_FolderOf(const std::string& path);
// Opens the path with the flags (O_RDONLY, with O_DIRECTORY for a folder)
// and syncs it; a file system that cannot sync the kind counts as synced.
// False, errno set, when it cannot be opened or synced.
bool AtomicFile_SyncPath(const std::string& path, int flags);
