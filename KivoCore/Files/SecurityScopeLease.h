#pragma once

#include "KivoCore/FileItem.h"

#include <QtCore/QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace kivo {

// How access to a user-granted file is opened and closed. Outside a sandbox
// every file the user can reach is open already, so the system access always
// starts and stopping does nothing; tests pass their own to count the pairs.
struct ScopeAccess {
    std::function<bool(const QUrl&)> start;
    std::function<void(const QUrl&)> stop;

    static const ScopeAccess& system();
};

// The folders the desktop grants this program without asking: outside a
// sandbox nothing limits which of the user's files it may open, so the whole
// file system. Every job starts with these; a folder is asked for only
// beyond them.
std::vector<QUrl> desktopGrantedFolders();

// Keeps access to a list of URLs open for as long as someone holds the lease.
// Each URL is started once (duplicates are skipped, failures left out); when
// the last holder lets go, the URLs are stopped from the last to the first,
// and only then are the retained leases let go of. Immutable once made, so it
// may be shared between threads. Equality is identity (compare the pointers).
class SecurityScopeLease {
public:
    static std::shared_ptr<const SecurityScopeLease> make(const std::vector<QUrl>& urls,
        std::vector<std::shared_ptr<const SecurityScopeLease>> retaining = {},
        const ScopeAccess& access = ScopeAccess::system());

    ~SecurityScopeLease();
    SecurityScopeLease(const SecurityScopeLease&) = delete;
    SecurityScopeLease& operator=(const SecurityScopeLease&) = delete;

    const std::vector<QUrl>& accessed() const { return m_accessed; }
    const std::vector<std::shared_ptr<const SecurityScopeLease>>& retained() const { return m_retained; }

private:
    SecurityScopeLease() = default;
    std::vector<QUrl> m_accessed;
    std::vector<std::shared_ptr<const SecurityScopeLease>> m_retained;
    std::function<void(const QUrl&)> m_stop;
};

// Items of a queued or running job with the lease that keeps them reachable;
// copies share the lease.
struct SelectionSnapshot {
    std::vector<FileItem> items;
    std::shared_ptr<const SecurityScopeLease> scopeLease;

    explicit SelectionSnapshot(std::vector<FileItem> items, const ScopeAccess& access = ScopeAccess::system());
    SelectionSnapshot(std::vector<FileItem> items, std::shared_ptr<const SecurityScopeLease> lease)
        : items(std::move(items)), scopeLease(std::move(lease)) { }
};

}
