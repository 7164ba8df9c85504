#include "Platform/AtomicFile.h"
#include "Platform/OpenFileCopy.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kivo {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error)
{
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

[[noreturn]] void fail(const std::string& what, const fs::path& first, const fs::path& second, int error)
{
    throw fs::filesystem_error(what, first, second, std::error_code(error, std::generic_category()));
}

int renameAt2(const fs::path& from, const fs::path& to, unsigned flags)
{
    return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags));
}

fs::path folderOf(const fs::path& target)
{
    auto folder = target.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// The mkstemp pattern of a hidden staging name beside the target:
// ".<name>.XXXXXX", with the name cut (at a character's start) so that the
// whole stays within a file name's 255 bytes: a target with a long name must
// still get a staging file of its own.
std::string stagingPattern(const fs::path& target)
{
    std::string name = target.filename().string();
    constexpr std::size_t longestName = 255 - std::string_view("..XXXXXX").size();
    if (name.size() > longestName) {
        std::size_t cut = longestName;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut; // not inside a UTF-8 sequence
        name.resize(cut);
    }
    return (folderOf(target) / ("." + name + ".XXXXXX")).string();
}

// Creates the staging file and hands back its open descriptor.
int createStaging(const fs::path& target, fs::path& staging)
{
    auto name = target.filename().string();
    if (name.empty() || name == "." || name == "..")
        fail("cannot stage a file for this path", target, EINVAL);
    std::string pattern = stagingPattern(target);
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        fail("cannot create a staging file", target, errno);
    staging = pattern;
    return fd;
}

void writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw errno;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// The rename is only durable once the folder's entry is on disk too. The file is
// already in place by then, so a folder that cannot be synced is not a failure.
void syncFolder(const fs::path& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Puts staging at target without replacing anything there: renameat2 where the
// file system has it, else a hard link (which also refuses an existing name).
int placeNoReplace(const fs::path& staging, const fs::path& target)
{
    if (renameAt2(staging, target, RENAME_NOREPLACE) == 0)
        return 0;
    int error = errno;
    if (error != EINVAL && error != ENOSYS)
        return error;
    if (::link(staging.c_str(), target.c_str()) != 0)
        return errno;
    ::unlink(staging.c_str());
    return 0;
}

}

int copyOpenFile(int source, int destination, mode_t mode)
{
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = ::read(source, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            break;
        try {
            writeAll(destination, buffer, static_cast<std::size_t>(got));
        } catch (int thrown) {
            return thrown;
        }
    }
    if (::fchmod(destination, mode & 07777) != 0)
        return errno;
    if (::fsync(destination) != 0)
        return errno;
    return 0;
}

namespace {

// Copies the tree at `from` into the existing, empty folder `into`: folders,
// regular files with their modes, and symbolic links as links. Anything else
// (a socket, a device) cannot be carried over and fails the copy.
void copyTreeInto(const fs::path& from, const fs::path& into)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
        const fs::path target = into / entry.path().filename();
        struct stat info;
        if (::lstat(entry.path().c_str(), &info) != 0)
            fail("cannot inspect an item of the folder to move", entry.path(), errno);
        if (S_ISDIR(info.st_mode)) {
            if (::mkdir(target.c_str(), 0700) != 0)
                fail("cannot copy a folder", entry.path(), target, errno);
            copyTreeInto(entry.path(), target);
            if (::chmod(target.c_str(), info.st_mode & 07777) != 0)
                fail("cannot copy a folder's permissions", entry.path(), target, errno);
        } else if (S_ISLNK(info.st_mode)) {
            fs::path link = fs::read_symlink(entry.path());
            if (::symlink(link.c_str(), target.c_str()) != 0)
                fail("cannot copy a link", entry.path(), target, errno);
        } else if (S_ISREG(info.st_mode)) {
            int source = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (source < 0)
                fail("cannot open a file to copy", entry.path(), errno);
            int destination = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (destination < 0) {
                int error = errno;
                ::close(source);
                fail("cannot copy a file", entry.path(), target, error);
            }
            int error = copyOpenFile(source, destination, info.st_mode);
            ::close(source);
            if (::close(destination) != 0 && error == 0)
                error = errno;
            if (error != 0)
                fail("cannot copy a file", entry.path(), target, error);
        } else {
            fail("cannot move this kind of file across file systems", entry.path(), target, EXDEV);
        }
    }
}

// A folder to another file system: a copy of the whole tree in a staging
// folder beside the target, renamed into place without replacing anything,
// and only then the original removed. A failed copy leaves the original whole
// and removes the staging folder.
void moveFolderAcrossFileSystems(const fs::path& from, const fs::path& to, mode_t mode)
{
    auto name = to.filename().string();
    if (name.empty() || name == "." || name == "..")
        fail("cannot move a folder to this path", from, to, EINVAL);
    std::string pattern = stagingPattern(to);
    if (::mkdtemp(pattern.data()) == nullptr)
        fail("cannot create a staging folder", from, to, errno);
    const fs::path staging = pattern;
    try {
        copyTreeInto(from, staging);
        if (::chmod(staging.c_str(), mode & 07777) != 0)
            fail("cannot copy the folder's permissions", from, to, errno);
        if (renameAt2(staging, to, RENAME_NOREPLACE) != 0)
            fail("cannot place the folder without replacing", from, to, errno);
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        throw;
    }
    syncFolder(folderOf(to));
    // The copy is whole and in place; an original that cannot be removed
    // completely loses nothing, so it is not a failure of the move.
    std::error_code ignored;
    fs::remove_all(from, ignored);
}

}

fs::path makeStagingFile(const fs::path& target)
{
    fs::path staging;
    int fd = createStaging(target, staging);
    ::close(fd);
    return staging;
}

void writeFileAtomically(const fs::path& target, std::string_view bytes, const AtomicWriteOptions& options)
{
    fs::path staging;
    int fd = createStaging(target, staging);
    int error = 0;
    const char* step = "";
    try {
        step = "cannot write the staging file";
        writeAll(fd, bytes.data(), bytes.size());
        step = "cannot set the file's permissions";
        if (::fchmod(fd, static_cast<mode_t>(options.permissions & fs::perms::mask)) != 0)
            throw errno;
        step = "cannot flush the file to disk";
        if (::fsync(fd) != 0)
            throw errno;
    } catch (int thrown) {
        error = thrown;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
        step = "cannot close the staging file";
    }
    if (error == 0) {
        if (options.replace == ReplaceMode::noReplace) {
            step = "cannot place the file without replacing";
            error = placeNoReplace(staging, target);
        } else {
            step = "cannot rename the file into place";
            if (::rename(staging.c_str(), target.c_str()) != 0)
                error = errno;
        }
    }
    if (error != 0) {
        ::unlink(staging.c_str());
        fail(step, target, error);
    }
    syncFolder(folderOf(target));
}

void moveNoReplace(const fs::path& from, const fs::path& to)
{
    if (renameAt2(from, to, RENAME_NOREPLACE) == 0) {
        syncFolder(folderOf(to));
        return;
    }
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // The file system has no renameat2 flags: a hard link refuses an existing name too.
        struct stat info;
        if (::lstat(from.c_str(), &info) != 0)
            fail("cannot move the file", from, to, errno);
        if (S_ISDIR(info.st_mode))
            fail("cannot move a folder without replacing on this file system", from, to, error);
        if (::link(from.c_str(), to.c_str()) != 0) {
            error = errno;
            if (error != EXDEV)
                fail("cannot move the file", from, to, error);
        } else {
            ::unlink(from.c_str());
            syncFolder(folderOf(to));
            return;
        }
    }
    if (error != EXDEV)
        fail("cannot move the file", from, to, error);

    // Across file systems: copy into a staging file beside the target, then link
    // it into place, which fails with EEXIST rather than replace anything.
    struct stat info;
    if (::lstat(from.c_str(), &info) != 0)
        fail("cannot inspect the file to move", from, to, errno);
    if (S_ISDIR(info.st_mode)) {
        moveFolderAcrossFileSystems(from, to, info.st_mode);
        return;
    }
    int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (source < 0)
        fail("cannot open the file to move", from, to, errno);
    if (::fstat(source, &info) != 0) {
        int statError = errno;
        ::close(source);
        fail("cannot inspect the file to move", from, to, statError);
    }
    if (!S_ISREG(info.st_mode)) {
        // Special files are not copied across file systems.
        ::close(source);
        fail("cannot move this kind of file across file systems", from, to, EXDEV);
    }
    fs::path staging;
    int fd;
    try {
        fd = createStaging(to, staging);
    } catch (...) {
        ::close(source);
        throw;
    }
    const char* step = "cannot copy the file";
    error = copyOpenFile(source, fd, info.st_mode);
    ::close(source);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0) {
        step = "cannot place the file without replacing";
        if (::link(staging.c_str(), to.c_str()) != 0)
            error = errno;
    }
    ::unlink(staging.c_str());
    if (error != 0)
        fail(step, from, to, error);
    syncFolder(folderOf(to));
    ::unlink(from.c_str());
}

void exchangePaths(const fs::path& first, const fs::path& second)
{
    if (renameAt2(first, second, RENAME_EXCHANGE) != 0)
        fail("cannot exchange the paths", first, second, errno);
    syncFolder(folderOf(first));
    if (folderOf(first) != folderOf(second))
        syncFolder(folderOf(second));
}

}
