/*
 * Opens access to a list of URLs and ties its closing to the lifetime of a shared lease. make()
 * records the URLs whose start succeeded, so the destructor stops exactly those. A
 * SelectionSnapshot leases its items' URLs this way, and its copies keep them open together.
 */
#include "KivoCore/Files/SecurityScopeLease.h"

#include <algorithm>

namespace kivo {

const ScopeAccess& ScopeAccess::system()
{
    static const ScopeAccess access {
        [](const QUrl&) { return true; },
        [](const QUrl&) { },
    };
    return access;
}

std::vector<QUrl> desktopGrantedFolders()
{
    return { QUrl::fromLocalFile(QStringLiteral("/")) };
}

std::shared_ptr<const SecurityScopeLease> SecurityScopeLease::make(const std::vector<QUrl>& urls,
    std::vector<std::shared_ptr<const SecurityScopeLease>> retaining, const ScopeAccess& access)
{
    std::shared_ptr<SecurityScopeLease> lease(new SecurityScopeLease());
    std::vector<QUrl> seen;
    for (const QUrl& url : urls) {
        if (std::find(seen.begin(), seen.end(), url) != seen.end())
            continue;
        // Seen before tried: a URL that failed once is not tried again.
        seen.push_back(url);
        if (access.start(url))
            lease->m_accessed.push_back(url);
    }
    lease->m_retained = std::move(retaining);
    // Copied, since the lease may outlive the ScopeAccess it was made with.
    lease->m_stop = access.stop;
    return lease;
}

SecurityScopeLease::~SecurityScopeLease()
{
    for (auto url = m_accessed.rbegin(); url != m_accessed.rend(); ++url)
        m_stop(*url);
    // Members go after this body: the retained leases end in array order then.
    std::vector<std::shared_ptr<const SecurityScopeLease>> retained = std::move(m_retained);
    for (auto& lease : retained)
        lease.reset();
}

SelectionSnapshot::SelectionSnapshot(std::vector<FileItem> items, const ScopeAccess& access)
    : items(std::move(items))
{
    std::vector<QUrl> urls;
    // The parameter of the same name has been moved from by now, so the loop must read the member
    // through `this`.
    for (const FileItem& item : this->items)
        urls.push_back(item.url);
    scopeLease = SecurityScopeLease::make(urls, {}, access);
}

}
