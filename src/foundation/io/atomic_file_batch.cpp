#include "foundation/io/atomic_file_batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Syncs the file systems holding these folders, once each. False when one
// cannot be (the caller syncs file by file then).
bool SyncFileSystems(const std::vector<std::string>& folders)
{
    std::vector<dev_t> synced;
    for (const std::string& folder : folders) {
        struct stat st;
        if (stat(folder.c_str(), &st) != 0) return false;
        if (std::find(synced.begin(), synced.end(), st.st_dev) != synced.end()) continue;
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = syncfs(fd) == 0;
        close(fd);
        if (!ok) return false;
        synced.push_back(st.st_dev);
    }
    return true;
}

}  // namespace

AtomicFileBatch::~AtomicFileBatch()
{
    for (const Pending& p : m_pending) unlink(p.temporary.c_str());
}

bool AtomicFileBatch::Add(AtomicFile& file, size_t tag)
{
    Pending p;
    p.tag = tag;
    if (!file.Finish(&p.temporary, &p.target)) return false;
    if (p.temporary.empty()) return true;  // written in place, and committed
    m_targets.insert(p.target);
    m_pending.push_back(std::move(p));
    return true;
}

bool AtomicFileBatch::Holds(const std::string& path) const
{
    if (m_targets.empty()) return false;
    if (m_targets.count(path) != 0) return true;
    for (size_t cut = path.rfind('/'); cut != std::string::npos && cut > 0; cut = path.rfind('/', cut - 1))
        if (m_targets.count(path.substr(0, cut)) != 0) return true;
    return false;
}

void AtomicFileBatch::Commit(const std::function<void(size_t tag, bool ok, int err)>& done)
{
    std::vector<Pending> pending = std::move(m_pending);
    m_pending.clear();
    m_targets.clear();
    if (pending.empty()) return;
    // (each temporary file lies in its target's folder)
    std::vector<std::string> folders;
    std::unordered_set<std::string> seen;
    for (const Pending& p : pending) {
        std::string folder = AtomicFile_FolderOf(p.temporary);
        if (seen.insert(folder).second) folders.push_back(std::move(folder));
    }
    std::vector<int> errors(pending.size(), 0);
    // Every new file's data is on the disk before any of them takes a name.
    if (!SyncFileSystems(folders)) {
        for (size_t i = 0; i < pending.size(); ++i)
            if (!AtomicFile_SyncPath(pending[i].temporary, O_RDONLY)) errors[i] = errno != 0 ? errno : EIO;
    }
    for (size_t i = 0; i < pending.size(); ++i) {
        if (errors[i] == 0 && rename(pending[i].temporary.c_str(), pending[i].target.c_str()) != 0)
            errors[i] = errno != 0 ? errno : EIO;
        if (errors[i] != 0) unlink(pending[i].temporary.c_str());
    }
    // The renames last too; a folder that cannot be synced only makes them
    // less durable.
    if (!SyncFileSystems(folders))
        for (const std::string& folder : folders) AtomicFile_SyncPath(folder, O_RDONLY | O_DIRECTORY);
    for (size_t i = 0; i < pending.size(); ++i) done(pending[i].tag, errors[i] == 0, errors[i]);
}
