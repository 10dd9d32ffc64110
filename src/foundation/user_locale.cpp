#include "foundation/user_locale.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

std::mutex s_lock;
locale_t s_locale = nullptr;
std::string s_key;
// What UserLocale answers without a look at the environment (null: look).
std::atomic<locale_t> s_current{nullptr};

// What newlocale reads from the environment, joined.
std::string EnvironmentKey() {
    static const char* const kNames[] = {"LC_ALL", "LC_CTYPE", "LC_TIME", "LC_NUMERIC", "LANG", "LOCPATH"};
    std::string key;
    for (const char* name : kNames) {
        const char* value = getenv(name);
        key += value != nullptr ? value : "";
        key += '\n';
    }
    return key;
}

}  // namespace

locale_t UserLocale() {
    // (read at every call, the six variables cost more than most of what
    // the callers do with the locale: case mapping runs in game loops)
    if (const locale_t current = s_current.load(std::memory_order_acquire)) return current;
    std::lock_guard<std::mutex> hold(s_lock);
    std::string key = EnvironmentKey();
    if (s_locale == nullptr || key != s_key) {
        locale_t made = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
        // A category the environment names but the system lacks: the "C" locale.
        if (made == static_cast<locale_t>(0)) made = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        // The old object may still be in use by a caller on another thread; it is
        // kept (one per environment change).
        s_locale = made;
        s_key = std::move(key);
    }
    s_current.store(s_locale, std::memory_order_release);
    return s_locale;
}

void UserLocale_Reread() {
    std::lock_guard<std::mutex> hold(s_lock);
    s_current.store(nullptr, std::memory_order_release);
}
