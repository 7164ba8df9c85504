#pragma once

#include "KivoCore/Files/SecurityScopeLease.h"

#include <QtCore/QUrl>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kivo {

class Defaults;

// The folders the user has granted, oldest first, as an array of data values
// under the owner's key. Outside a sandbox a folder's "bookmark" is its
// absolute path (UTF-8 bytes): the stored shape stays that of the sandboxed
// siblings, and a folder that is gone or no longer a folder drops out at the
// next read.
class FolderAccessStore {
public:
    FolderAccessStore(std::shared_ptr<Defaults> defaults, std::string key, ScopeAccess access = ScopeAccess::system());

    // Records a folder (a folder granted again moves to the end). Throws
    // std::filesystem::filesystem_error when it is not a folder that exists;
    // nothing is written then.
    void add(const QUrl& folder);
    // The granted folders that still resolve; writes the list back when some dropped out.
    std::vector<QUrl> grantedFolders();
    void removeAll();

private:
    struct Entry {
        QUrl url;
        std::vector<std::uint8_t> bookmark;
    };
    std::vector<Entry> readEntries() const;
    std::vector<std::vector<std::uint8_t>> storedBookmarks() const;
    void write(const std::vector<Entry>& entries);

    std::mutex m_mutex;
    std::shared_ptr<Defaults> m_defaults;
    std::string m_key;
    ScopeAccess m_access;
};

}
