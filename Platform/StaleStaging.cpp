/*
 * Names, makes, locks and clears away stages, using flock as the sign that a writer is alive.
 * createLocked makes an entry, locks it and then checks that the name still leads to it, because
 * removeAbandoned may run in another process at the same moment. removeAbandoned lists a folder
 * for names that isStagingName accepts and goes on to remove those that are old enough and whose
 * lock it can take at once.
 */
#include "Platform/StaleStaging.h"

#include <QtCore/QUuid>

#include <cerrno>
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
    // O_NOFOLLOW makes the open fail if a link has taken the name since fstatat, and O_NONBLOCK
    // keeps a FIFO there from blocking it.
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (wantFolder ? O_DIRECTORY : 0);
    const int fd = ::openat(folder, name.c_str(), flags);
    if (fd < 0)
        return;
    // The name may have passed to another entry between fstatat and openat; equal inode and device
    // numbers show that the one locked is the one checked.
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
    // Qt parses lower-case text too, so the value is written out again and compared; only the
    // canonical upper-case form comes through.
    return !parsed.isNull() && parsed.toString(QUuid::WithoutBraces).toUpper().toStdString() == uuid;
}

bool StaleStaging::isAnyStagingName(std::string_view name)
{
    constexpr std::size_t uuidLength = 36;
    // The shortest prefix is three characters, as in ".a-", which with the UUID makes 39.
    if (name.size() < uuidLength + 3 || name.front() != '.' || name[name.size() - uuidLength - 1] != '-')
        return false;
    return isStagingName(name.substr(0, name.size() - uuidLength), name);
}

std::string StaleStaging::freshName(std::string_view prefix)
{
    return std::string(prefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

StaleStaging::LockedStage StaleStaging::createLocked(const fs::path& folder, std::string_view prefix, Kind kind)
{
    // Between an entry's making and its locking, another writer's sweep may
    // take it for abandoned (its name and time say so) and remove it; then
    // the lock holds nothing, and a fresh name is tried.
    constexpr int attempts = 16;
    for (int attempt = 1;; ++attempt) {
        const fs::path path = folder / freshName(prefix);
        int fd = -1;
        if (kind == Kind::folder) {
            if (::mkdir(path.c_str(), 0700) != 0)
                throw fs::filesystem_error("Could not create a work folder", path, std::error_code(errno, std::generic_category()));
            fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        } else {
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        }
        // A folder is made and opened in two steps, so a sweep between them shows as ENOENT and
        // earns another try. A file is made and opened in one call, where ENOENT points to a
        // missing parent instead.
        if (fd < 0 && !(errno == ENOENT && kind == Kind::folder && attempt < attempts))
            throw fs::filesystem_error("Could not open a work entry", path, std::error_code(errno, std::generic_category()));
        if (fd >= 0) {
            // A file system that keeps no locks (some network mounts) gives
            // the stage no guard against sweeps; the write goes on unguarded,
            // as the sweep there cannot lock it either and leaves it alone.
            int locked = 0;
            // Waits here while a sweep holds the lock; whether the entry outlived it is checked
            // below.
            while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) { }
            if (locked != 0 && errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL) {
                // Kept before the close and the removal, which may overwrite errno.
                const int error = errno;
                ::close(fd);
                kind == Kind::folder ? void(::rmdir(path.c_str())) : void(::unlink(path.c_str()));
                throw fs::filesystem_error("Could not lock a work entry", path, std::error_code(error, std::generic_category()));
            }
            struct stat opened {};
            struct stat named {};
            // A removed entry can still be open and locked, but it has no links left. The caller
            // gets the descriptor, and must close it, only when the path leads to the same inode.
            if (::fstat(fd, &opened) == 0 && opened.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0
                && named.st_ino == opened.st_ino && named.st_dev == opened.st_dev)
                return { path, fd };
            ::close(fd);
        }
        if (attempt >= attempts)
            throw fs::filesystem_error("A work entry was removed as it was made", path, std::make_error_code(std::errc::no_such_file_or_directory));
    }
}

void StaleStaging::removeAbandoned(const fs::path& folder, std::string_view prefix, Kind kind, const timespec& writeBegan)
{
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return;
    // closedir closes the descriptor its stream was given, so the stream gets a duplicate and
    // directory stays open for the removals.
    const int listing = ::dup(directory);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        ::close(directory);
        return;
    }
    // Names are collected first, so that nothing is removed while readdir is still walking the
    // folder.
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
        // chmod follows links, so a link is passed over before its target's mode could be changed.
        std::error_code typeError;
        if (walk->is_symlink(typeError)) {
            walk.disable_recursion_pending();
            continue;
        }
        // The walk reaches a folder before it reads the contents, so opening it here lets the
        // increment step in.
        if (walk->is_directory(typeError))
            ::chmod(walk->path().c_str(), S_IRWXU);
    }
    fs::remove_all(root, error);
}

}
