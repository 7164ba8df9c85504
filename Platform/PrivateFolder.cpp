#include "Platform/PrivateFolder.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace kivo {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void refuse(const char* why, const fs::path& path, int error)
{
    throw fs::filesystem_error(why, path, std::error_code(error, std::generic_category()));
}

// Checks the folder through a descriptor opened without following a link, so the
// folder that is checked is the one a caller finds at that name.
void check(const fs::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        if (error == ELOOP)
            refuse("refusing a private folder that is a link", path, ENOTDIR);
        refuse("cannot open the private folder", path, error);
    }
    struct stat info;
    int statResult = ::fstat(fd, &info);
    int statError = errno;
    if (statResult != 0) {
        ::close(fd);
        refuse("cannot inspect the private folder", path, statError);
    }
    if (info.st_uid != ::geteuid()) {
        ::close(fd);
        refuse("refusing a private folder that belongs to another user", path, EPERM);
    }
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        // Ours, and only readable by others (an older umask, a copy): nobody
        // else could have put anything in it, so it is made private again.
        // One that others may write to may hold what they planted: refused.
        const bool othersMayWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        const int tightened = othersMayWrite ? -1 : ::fchmod(fd, info.st_mode & S_IRWXU);
        const int chmodError = errno;
        ::close(fd);
        if (othersMayWrite)
            refuse("refusing a private folder that others may write to", path, EACCES);
        if (tightened != 0)
            refuse("cannot make the private folder private", path, chmodError);
    } else {
        ::close(fd);
    }
}

fs::path home()
{
    if (const char* value = std::getenv("HOME"); value && value[0] == '/')
        return value;
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

// An XDG variable counts only when it holds an absolute path.
fs::path base(const char* variable, const fs::path& fallback)
{
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return value;
    return fallback;
}

}

fs::path PrivateFolder::ensure(const fs::path& requested)
{
    fs::path path = requested.is_absolute() ? requested : fs::absolute(requested);
    path = path.lexically_normal();
    if (path.has_filename() == false && path.has_parent_path() && path != path.root_path())
        path = path.parent_path(); // "a/b/" names the same folder as "a/b"

    // Walk up to the nearest folder that exists: the base, which is not ours to judge.
    std::vector<fs::path> missing;
    fs::path existing = path;
    for (;;) {
        struct stat info;
        if (::lstat(existing.c_str(), &info) == 0)
            break;
        if (errno != ENOENT)
            refuse("cannot inspect the private folder", existing, errno);
        missing.push_back(existing);
        if (!existing.has_parent_path() || existing.parent_path() == existing)
            refuse("no existing folder above the private folder", path, ENOENT);
        existing = existing.parent_path();
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            refuse("cannot create the private folder", *it, errno);
    }
    check(path);
    return path;
}

fs::path PrivateFolder::cache()
{
    return ensure(base("XDG_CACHE_HOME", home() / ".cache") / appFolderName);
}

fs::path PrivateFolder::data()
{
    return ensure(base("XDG_DATA_HOME", home() / ".local" / "share") / appFolderName);
}

fs::path PrivateFolder::state()
{
    return ensure(base("XDG_STATE_HOME", home() / ".local" / "state") / appFolderName);
}

fs::path PrivateFolder::config()
{
    return ensure(base("XDG_CONFIG_HOME", home() / ".config") / appFolderName);
}

fs::path PrivateFolder::runtime()
{
    if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value && value[0] == '/')
        return ensure(fs::path(value) / appFolderName);
    return ensure(cache() / "run");
}

}
