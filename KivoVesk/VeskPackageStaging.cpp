#include "KivoVesk/VeskPackageStaging.h"

#include <QtCore/QUuid>

#include <cerrno>
#include <ctime>
#include <string>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo {

namespace fs = std::filesystem;

namespace {

bool isBefore(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Removes one leftover while holding its lock, so a writer that is still at
// work (it holds the lock) is never touched.
void removeIfAbandoned(int parent, const std::string& name, const fs::path& path, const timespec& writeBegan)
{
    struct stat status {};
    if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode)
        || status.st_uid != ::geteuid() || !isBefore(status.st_mtim, writeBegan))
        return;
    const int folder = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return;
    if (::flock(folder, LOCK_EX | LOCK_NB) == 0) {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    ::close(folder);
}

void removeStaleStagingFolders(const fs::path& parent, const timespec& writeBegan)
{
    const int directory = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return;
    const int listing = ::dup(directory);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        ::close(directory);
        return;
    }
    std::vector<std::string> names;
    while (auto* entry = ::readdir(dir)) {
        if (VeskPackageStaging::isStagingName(entry->d_name))
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    for (const auto& name : names)
        removeIfAbandoned(directory, name, parent / name, writeBegan);
    ::close(directory);
}

}

bool VeskPackageStaging::isStagingName(std::string_view name)
{
    if (name.size() != namePrefix.size() + 36 || name.substr(0, namePrefix.size()) != namePrefix)
        return false;
    const std::string uuid(name.substr(namePrefix.size()));
    const QUuid parsed = QUuid::fromString(QString::fromStdString(uuid));
    return !parsed.isNull() && parsed.toString(QUuid::WithoutBraces).toUpper().toStdString() == uuid;
}

VeskPackageStaging::VeskPackageStaging(const fs::path& parent)
{
    timespec writeBegan {};
    ::clock_gettime(CLOCK_REALTIME, &writeBegan);
    removeStaleStagingFolders(parent, writeBegan);

    m_path = parent / (std::string(namePrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString());
    // Private to the user: a package holds screen contents.
    if (::mkdir(m_path.c_str(), 0700) != 0)
        throw fs::filesystem_error("mkdir", m_path, std::error_code(errno, std::generic_category()));
    m_lock = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_lock < 0 || ::flock(m_lock, LOCK_EX) != 0) {
        const int error = errno;
        if (m_lock >= 0)
            ::close(m_lock);
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
        throw fs::filesystem_error("lock", m_path, std::error_code(error, std::generic_category()));
    }
}

VeskPackageStaging::~VeskPackageStaging()
{
    if (m_lock >= 0)
        ::close(m_lock);
}

}
