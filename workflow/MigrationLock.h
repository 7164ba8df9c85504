#pragma once

#include "workflow/SharedContainer.h"

#include <filesystem>
#include <functional>
#include <type_traits>

namespace kivo {

// One process of the family at a time: an exclusive flock on "migration.lock".
// Not re-entrant; the kernel drops the lock when a holder dies.
class MigrationLock {
public:
    explicit MigrationLock(const SharedContainer& container) : m_url(container.root / "migration.lock") { }
    const std::filesystem::path& url() const { return m_url; }

    // Runs body while holding the lock; throws std::system_error when the file
    // cannot be opened or locked. The body's result or error passes through.
    template<class Body>
    auto acquire(Body&& body) -> decltype(body())
    {
        int fd = lock();
        struct Release {
            int fd;
            ~Release() { MigrationLock::unlock(fd); }
        } release { fd };
        return body();
    }

private:
    int lock() const;
    static void unlock(int fd);
    std::filesystem::path m_url;
};

}
