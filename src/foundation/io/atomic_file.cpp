/*
 * Writes a file's new content under a temporary name and renames it over the target at the end.
 * Open settles the real target and whether it must be written in place; Write and Stream then fill
 * the same descriptor, and a failed Write is remembered in m_failed. Commit syncs, closes and
 * renames, while Finish closes and leaves syncing and renaming to its caller. An empty m_temporary
 * means there is nothing to rename or remove. Cleanup calls can change errno, so the error that
 * matters is saved around them.
 */
#include "foundation/io/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace {

// Longest part of the old name kept in the temporary one, so that the
// temporary name fits wherever the old one did.
constexpr size_t kNameKept = 200;

// Shared by all writers in the process; being atomic, it gives threads that open files at the same
// moment different numbers.
std::atomic<uint32_t> s_serial{0};

// write may take fewer bytes than it was offered, so the rest is offered again until none is left.
// An interrupted call is repeated.
bool WriteAll(int fd, const uint8_t* bytes, size_t length)
{
    while (length > 0) {
        const ssize_t put = write(fd, bytes, length);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Taking nothing would repeat the loop without progress, so it counts as an I/O error.
        if (put == 0) {
            errno = EIO;
            return false;
        }
        bytes += put;
        length -= static_cast<size_t>(put);
    }
    return true;
}

bool CopyContent(const char* from, int to)
{
    const int in = open(from, O_RDONLY | O_CLOEXEC);
    // A missing source is a success: appending to a file that does not exist yet starts from an
    // empty one.
    if (in < 0) return errno == ENOENT;  // nothing to keep
    uint8_t block[65536];
    bool ok = true;
    for (;;) {
        const ssize_t got = read(in, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (!WriteAll(to, block, static_cast<size_t>(got))) {
            ok = false;
            break;
        }
    }
    const int err = errno;
    close(in);
    errno = err;
    return ok;
}


// The process id of a temporary file's name ("." + name + "." + process id
// + "-" + serial + ".tmp"), or 0 when the name is not one of ours.
pid_t TemporaryOwner(std::string_view name)
{
    constexpr std::string_view kEnd = ".tmp";
    // The shortest name that can match has ten characters, such as ".a.1-2.tmp".
    if (name.size() < 1 + 1 + 1 + 1 + 1 + 1 + kEnd.size() || name[0] != '.' ||
        name.substr(name.size() - kEnd.size()) != kEnd)
        return 0;
    name.remove_suffix(kEnd.size());
    // The name is taken apart from its end because the kept part may hold dots and digits itself:
    // ".save.1.412-7.tmp" gives serial 7, then process id 412, and leaves ".save.1.". The limit of
    // ten digits fits any 32-bit serial and keeps the conversion below in range.
    auto digitsBack = [&name](std::string_view* out) {
        size_t n = 0;
        while (n < name.size() && name[name.size() - 1 - n] >= '0' && name[name.size() - 1 - n] <= '9') ++n;
        *out = name.substr(name.size() - n);
        name.remove_suffix(n);
        return n > 0 && n <= 10;
    };
    std::string_view serial, pid;
    if (!digitsBack(&serial) || name.empty() || name.back() != '-') return 0;
    name.remove_suffix(1);
    if (!digitsBack(&pid) || name.size() < 3 || name.back() != '.') return 0;  // "." + at least one character + "."
    const long long value = std::stoll(std::string(pid));
    // Zero must not reach kill, where it stands for the caller's whole process group.
    return value > 0 && value <= INT32_MAX ? static_cast<pid_t>(value) : 0;
}

// Signal 0 delivers nothing and only asks whether the process exists. Only ESRCH means gone; a
// refusal for lack of permission means that it still runs.
bool ProcessIsGone(pid_t pid) { return pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

int AtomicFile_RemoveStale(const char* folder)
{
    if (folder == nullptr || folder[0] == '\0') return 0;
    namespace fs = std::filesystem;
    std::error_code ec;
    int removed = 0;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        // Only regular files, never what a link names.
        const fs::file_status status = it->symlink_status(ec);
        if (ec || !fs::is_regular_file(status)) {
            ec.clear();
            continue;
        }
        const pid_t owner = TemporaryOwner(it->path().filename().native());
        if (owner != 0 && ProcessIsGone(owner) && unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

bool AtomicFile::Open(const char* path, bool keepContent)
{
    // An unfinished replacement is dropped first, so one object can serve for several files in
    // turn.
    Discard();
    if (path == nullptr || path[0] == '\0') {
        errno = ENOENT;
        return false;
    }
    m_target = path;
    m_failed = false;
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        // The file the link names is replaced, not the link.
        if (char* real = realpath(path, nullptr)) {
            m_target = real;
            free(real);
        }
    }
    const bool exists = stat(m_target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    bool inPlace = exists && !S_ISREG(st.st_mode);
    if (!inPlace) {
        const size_t cut = m_target.rfind('/');
        const std::string name = m_target.substr(cut == std::string::npos ? 0 : cut + 1);
        // The temporary file lies in the target's own folder because rename cannot cross file
        // systems. For "/d/save.dat", process 412 and serial 0 the name is
        // "/d/.save.dat.412-0.tmp".
        const std::string prefix = m_target.substr(0, cut == std::string::npos ? 0 : cut + 1) + "." +
                                   name.substr(0, kNameKept) + "." + std::to_string(getpid()) + "-";
        for (;;) {
            m_temporary = prefix + std::to_string(s_serial.fetch_add(1)) + ".tmp";
            // O_EXCL refuses a name that already exists, so no other file is overwritten; the loop
            // then tries the next serial.
            m_fd = open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (m_fd >= 0 || errno != EEXIST) break;
        }
        if (m_fd < 0) {
            m_temporary.clear();
            // A folder that takes no new files may still hold a file that can
            // be written.
            if (errno != EACCES) return false;
            inPlace = true;
        } else if (exists) {
            // The rename puts a new file in place of the old one, so the old permission bits have
            // to be carried over.
            fchmod(m_fd, st.st_mode & 07777);
        }
    }
    if (inPlace) {
        // m_temporary is empty on this path, which tells Commit and Finish that the bytes are
        // already under their final name.
        m_fd = open(m_target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (keepContent ? O_APPEND : O_TRUNC), 0666);
        return m_fd >= 0;
    }
    if (keepContent && !CopyContent(m_target.c_str(), m_fd)) {
        const int err = errno;
        Discard();
        errno = err;
        return false;
    }
    return true;
}

bool AtomicFile::Write(const void* data, size_t length)
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    if (length == 0) return !m_failed;
    // Once Stream has been used, bytes go through it too, so they stay in order with text still in
    // its buffer.
    const bool ok = m_stream != nullptr ? fwrite(data, 1, length, m_stream) == length
                                        : WriteAll(m_fd, static_cast<const uint8_t*>(data), length);
    if (!ok) m_failed = true;
    return ok;
}

FILE* AtomicFile::Stream()
{
    // The stream is made on the first call and takes over m_fd, which is why Close uses either
    // fclose or close, never both.
    if (m_stream == nullptr && m_fd >= 0) m_stream = fdopen(m_fd, "wb");
    return m_stream;
}

bool AtomicFile::Close()
{
    int result = 0;
    if (m_stream != nullptr) {
        result = fclose(m_stream);  // closes m_fd too
    } else if (m_fd >= 0) {
        result = close(m_fd);
    }
    // Both are reset even after a failure, so a second Close does nothing and returns true.
    m_stream = nullptr;
    m_fd = -1;
    return result == 0;
}

bool AtomicFile::Commit()
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    bool ok = !m_failed;
    // The buffer is flushed before the sync, since fsync covers only what has already left the
    // program.
    if (m_stream != nullptr && (fflush(m_stream) != 0 || ferror(m_stream))) ok = false;
    // A device or pipe written in place cannot be synced (EINVAL).
    if (ok && fsync(m_fd) != 0 && errno != EINVAL) ok = false;
    int err = errno;
    // The file is closed even after an earlier failure, but then the earlier error is the one
    // reported.
    if (!Close() && ok) {
        ok = false;
        err = errno;
    }
    if (m_temporary.empty()) {
        errno = err;
        return ok;
    }
    if (ok && rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) return DropTemporary(err);
    m_temporary.clear();
    // The new file is in place; a folder that cannot be synced only makes
    // the rename less durable.
    AtomicFile_SyncPath(AtomicFile_FolderOf(m_target), O_RDONLY | O_DIRECTORY);
    return true;
}

bool AtomicFile::Finish(std::string* temporary, std::string* target)
{
    temporary->clear();
    target->clear();
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    // Nothing is left to hand over for a file written in place, so it is synced and closed here.
    if (m_temporary.empty()) return Commit();
    bool ok = !m_failed && (m_stream == nullptr || !ferror(m_stream));
    int err = errno;
    if (!Close() && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) return DropTemporary(err);
    *temporary = std::move(m_temporary);
    // A moved-from string may hold anything. Clearing it keeps a later Discard from deleting the
    // file that now belongs to the caller.
    m_temporary.clear();
    *target = m_target;
    return true;
}

bool AtomicFile::DropTemporary(int err)
{
    if (!m_temporary.empty()) unlink(m_temporary.c_str());
    m_temporary.clear();
    errno = err;
    return false;
}

// After a Commit or Finish this finds no descriptor and no temporary name and so removes nothing,
// which lets the destructor call it in every case.
void AtomicFile::Discard()
{
    Close();
    if (!m_temporary.empty()) unlink(m_temporary.c_str());
    m_temporary.clear();
    m_failed = false;
}

std::string AtomicFile_FolderOf(const std::string& path)
{
    // "a/b.txt" gives "a", "/b.txt" gives "/" and "b.txt" gives ".".
    const size_t cut = path.rfind('/');
    if (cut == std::string::npos) return ".";
    if (cut == 0) return "/";
    return path.substr(0, cut);
}

bool AtomicFile_SyncPath(const std::string& path, int flags)
{
    const int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync folders
    const int err = errno;
    close(fd);
    errno = err;
    return ok;
}
