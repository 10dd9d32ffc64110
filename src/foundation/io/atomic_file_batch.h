// Many files replaced whole together, as an archive unpacks: each is written
// as with AtomicFile, and a crash at any moment still leaves every file old
// or new and whole, but the disk is synced twice for the lot (the new data
// before any rename, the renames after the last) instead of twice a file,
// which made an archive of thousands of small files take minutes.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/io/atomic_file.h"

class AtomicFileBatch {
public:
    AtomicFileBatch() = default;
    ~AtomicFileBatch();  // what was never put in place goes
    AtomicFileBatch(const AtomicFileBatch&) = delete;
    AtomicFileBatch& operator=(const AtomicFileBatch&) = delete;

    // Takes the new file of `file` (closed by this), with a tag for the
    // report of Commit. A file written in place is committed at once and
    // reported by its result here. False, errno set, when it failed.
    bool Add(AtomicFile& file, size_t tag);
    // Whether a file waiting here is to be put at this path or at a folder
    // on the way to it (the caller commits first, so that what it does there
    // meets the files in place, as one at a time would).
    bool Holds(const std::string& path) const;
    size_t Size() const { return m_pending.size(); }

    // Puts every waiting file in place, in the order added, and reports each
    // as done(tag, ok, errno when not ok).
    void Commit(const std::function<void(size_t tag, bool ok, int err)>& done);

private:
    struct Pending {
        std::string temporary, target;
        size_t tag;
    };
    std::vector<Pending> m_pending;
    std::unordered_set<std::string> m_targets;
};
