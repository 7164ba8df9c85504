#include "Platform/StaleStaging.h"

#include <QtCore/QUuid>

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

bool staleStageIsOlder(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Removes one leftover while holding its lock, so a writer still at work
// (it holds the lock) is never touched.
void removeStaleStage(int folder, const std::string& name, const fs::path& path, StaleStaging::Kind kind,
    const timespec& writeBegan)
{
    struct stat status {};
    const bool wantFolder = kind == StaleStaging::Kind::folder;
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0
        || (wantFolder ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode)) || status.st_uid != ::geteuid()
        || !staleStageIsOlder(status.st_mtim, writeBegan))
        return;
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (wantFolder ? O_DIRECTORY : 0);
    const int fd = ::openat(folder, name.c_str(), flags);
    if (fd < 0)
        return;
    struct stat opened {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && opened.st_ino == status.st_ino
        && opened.st_dev == status.st_dev) {
        if (wantFolder) {
            StaleStaging::removeTree(path);
        } else {
            ::unlinkat(folder, name.c_str(), 0);
        }
    }
    ::close(fd);
}

}

bool StaleStaging::isStagingName(std::string_view prefix, std::string_view name)
{
    if (name.size() != prefix.size() + 36 || name.substr(0, prefix.size()) != prefix)
        return false;
    const std::string uuid(name.substr(prefix.size()));
    const QUuid parsed = QUuid::fromString(QString::fromStdString(uuid));
    return !parsed.isNull() && parsed.toString(QUuid::WithoutBraces).toUpper().toStdString() == uuid;
}

std::string StaleStaging::freshName(std::string_view prefix)
{
    return std::string(prefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

void StaleStaging::removeAbandoned(const fs::path& folder, std::string_view prefix, Kind kind, const timespec& writeBegan)
{
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
        if (isStagingName(prefix, entry->d_name))
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    for (const auto& name : names)
        removeStaleStage(directory, name, folder / name, kind, writeBegan);
    ::close(directory);
}

void StaleStaging::removeTree(const fs::path& root)
{
    std::error_code error;
    fs::remove_all(root, error);
    if (!error)
        return;
    struct stat status {};
    if (::lstat(root.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return;
    ::chmod(root.c_str(), (status.st_mode & 07777) | S_IRWXU);
    std::error_code walkError;
    for (fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, walkError), end;
         !walkError && walk != end; walk.increment(walkError)) {
        std::error_code typeError;
        if (walk->is_symlink(typeError)) {
            walk.disable_recursion_pending();
            continue;
        }
        if (walk->is_directory(typeError))
            ::chmod(walk->path().c_str(), S_IRWXU);
    }
    fs::remove_all(root, error);
}

}
