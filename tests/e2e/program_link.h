// Places a built program where a test runs it (beside a library, inside a
// bundle) without copying it: a sanitised build's program is tens of
// megabytes, and several tests running at once each holding a copy once
// filled a nearly full disk. A hard link is the same file under the new
// name, which is the name the program sees as its own path.
#pragma once
#include <filesystem>
#include <system_error>

namespace e2e {

// True when `to` now runs `from`: linked, or copied (and made executable)
// where the two are on different file systems.
inline bool PlaceProgram(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::create_hard_link(from, to, ec);
    if (!ec) return true;
    if (!std::filesystem::copy_file(from, to, ec) || ec) return false;
    std::filesystem::permissions(to, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    return !ec;
}

}  // namespace e2e
