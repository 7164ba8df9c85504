/*
 * Copies a file, link or folder tree with direct system calls and compares two such items.
 * ItemCopy::copy starts itemCopyTree, which looks at each item without following links, makes its
 * counterpart, adds the attributes and sets the times last, calling itself for the entries of a
 * folder. Helpers report failure by throwing through itemCopyFail, and the exception travels up to
 * ItemCopy::copy, which clears away the partial result. The comparison shares the folder listing
 * but answers false where the copy would throw.
 */
#include "KivoActions/Transfer/ItemCopy.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kivo {

namespace {

[[noreturn]] void itemCopyFail(const std::string& what, const std::filesystem::path& path, int code)
{
    // A code of 0 would read as success in the exception, so it is replaced by EIO.
    throw std::filesystem::filesystem_error(what, path, std::error_code(code != 0 ? code : EIO, std::generic_category()));
}

std::vector<std::string> itemCopyEntries(const std::filesystem::path& folder)
{
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr)
        itemCopyFail("Cannot list the folder", folder, errno);
    std::vector<std::string> names;
    // readdir answers null both at the end and on an error, and only errno tells them apart, so
    // errno is cleared before each call.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    // Saved at once, because closedir may overwrite errno.
    const int error = errno;
    ::closedir(listing);
    if (error != 0)
        itemCopyFail("Cannot list the folder", folder, error);
    return names;
}

// Extended attributes travel with the item. A file system that keeps none,
// or refuses a system namespace to this user, keeps the rest.
void itemCopyAttributes(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // The first call asks only for the size. No attributes, or a list that cannot be read, ends
    // here without failing the copy. The "l" calls act on a link itself.
    const ssize_t size = ::llistxattr(from.c_str(), nullptr, 0);
    if (size <= 0)
        return;
    std::string list(std::size_t(size), '\0');
    const ssize_t got = ::llistxattr(from.c_str(), list.data(), list.size());
    if (got < 0)
        itemCopyFail("Cannot read the extended attributes", from, errno);
    list.resize(std::size_t(got));
    // The list is a run of names, each ended by a zero byte. For "user.a" and "user.b" it is 14
    // bytes long: the first name ends at 6, the second starts at 7 and ends at 13, and a start of
    // 14 ends the loop.
    for (std::size_t start = 0; start < list.size();) {
        std::size_t end = list.find('\0', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string name = list.substr(start, end - start);
        start = end + 1;
        if (name.empty())
            continue;
        const ssize_t valueSize = ::lgetxattr(from.c_str(), name.c_str(), nullptr, 0);
        if (valueSize < 0)
            itemCopyFail("Cannot read an extended attribute", from, errno);
        std::string value(std::size_t(valueSize), '\0');
        // An empty value is not read again, since a call with size 0 would only ask for the size
        // once more.
        const ssize_t valueGot = valueSize == 0 ? 0 : ::lgetxattr(from.c_str(), name.c_str(), value.data(), value.size());
        if (valueGot < 0)
            itemCopyFail("Cannot read an extended attribute", from, errno);
        value.resize(std::size_t(valueGot));
        if (::lsetxattr(to.c_str(), name.c_str(), value.data(), value.size(), 0) != 0) {
            const int error = errno;
            // These refusals drop the one attribute and go on. EACCES is passed over only outside
            // the "user." names; for a "user." attribute it fails the copy.
            if (error == ENOTSUP || error == EPERM || (error == EACCES && name.rfind("user.", 0) != 0))
                continue;
            itemCopyFail("Cannot copy an extended attribute", to, error);
        }
    }
}

// Sets the times of a link itself, not of its target. The result is not checked, so a file system
// that refuses the times does not fail the copy.
void itemCopyTimes(const std::filesystem::path& to, const struct stat& info)
{
    const struct timespec times[2] = { info.st_atim, info.st_mtim };
    ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void itemCopyFile(const std::filesystem::path& from, const std::filesystem::path& to, const struct stat& info)
{
    // The path may have changed since lstat: O_NOFOLLOW refuses a link that took the file's place,
    // and O_NONBLOCK keeps the open from waiting on a FIFO.
    const int source = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (source < 0)
        itemCopyFail("Cannot open the file to copy", from, errno);
    // O_EXCL makes an existing target fail with EEXIST and stay untouched. Mode 0600 keeps the
    // bytes private to the owner until the real mode is set.
    const int target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (target < 0) {
        const int error = errno;
        ::close(source);
        itemCopyFail("Cannot create the copy", to, error);
    }
    int error = 0;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(source, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = errno;
            break;
        }
        if (got == 0)
            break;
        // A write may take less than it was given: if 1,000,000 of 1,048,576 bytes went out, the
        // next round sends the remaining 48,576.
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(target, buffer.data() + written, std::size_t(got - written));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0) {
                error = errno;
                break;
            }
            written += put;
        }
        if (error != 0)
            break;
    }
    // Set after the writing, since the mode given to open is cut by the umask and writing can
    // clear the set-user-ID and set-group-ID bits.
    if (error == 0 && ::fchmod(target, info.st_mode & 07777) != 0)
        error = errno;
    ::close(source);
    // Closing can report a write error that was held back, so it counts as well, unless an earlier
    // error is already known.
    if (::close(target) != 0 && error == 0)
        error = errno;
    if (error != 0)
        itemCopyFail("Cannot copy the file", from, error);
}

void itemCopyTree(const std::filesystem::path& from, const std::filesystem::path& to, ItemCopy::Times times)
{
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0)
        itemCopyFail("Cannot read the item to copy", from, errno);
    if (S_ISLNK(info.st_mode)) {
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(from, error);
        if (error)
            itemCopyFail("Cannot read the link", from, error.value());
        if (::symlink(target.c_str(), to.c_str()) != 0)
            itemCopyFail("Cannot create the link", to, errno);
        itemCopyAttributes(from, to);
    } else if (S_ISREG(info.st_mode)) {
        itemCopyFile(from, to, info);
        itemCopyAttributes(from, to);
    } else if (S_ISDIR(info.st_mode)) {
        // Starts with full rights for the owner, so that entries can be created even when the
        // source folder is read-only; its own mode follows once they are in.
        if (::mkdir(to.c_str(), 0700) != 0)
            itemCopyFail("Cannot create the folder", to, errno);
        for (const std::string& name : itemCopyEntries(from))
            itemCopyTree(from / name, to / name, times);
        itemCopyAttributes(from, to);
        if (::chmod(to.c_str(), info.st_mode & 07777) != 0)
            itemCopyFail("Cannot set the folder's permissions", to, errno);
    } else {
        itemCopyFail("Cannot copy this kind of item", from, ENOTSUP);
    }
    // Comes last because adding entries to a folder changes its modification time. The values in
    // info were read before the copying began.
    if (times == ItemCopy::Times::preserve)
        itemCopyTimes(to, info);
}

bool itemSameFileBytes(const std::filesystem::path& first, const std::filesystem::path& second)
{
    const int a = ::open(first.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const int b = ::open(second.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    bool same = a >= 0 && b >= 0;
    std::vector<char> left(1 << 16), right(1 << 16);
    while (same) {
        const ssize_t gotLeft = ::read(a, left.data(), left.size());
        ssize_t gotRight = 0;
        // Fill the right side to the same length (short reads are allowed).
        while (gotLeft > 0 && gotRight < gotLeft) {
            const ssize_t more = ::read(b, right.data() + gotRight, std::size_t(gotLeft - gotRight));
            if (more <= 0)
                break;
            gotRight += more;
        }
        // Either the left read failed, or the right file ended or failed before it matched the
        // left length.
        if (gotLeft < 0 || gotLeft != gotRight) {
            same = false;
            break;
        }
        if (gotLeft == 0) {
            // The left file has ended, so one more byte is asked of the right one: only a clean
            // end there, a read of 0, makes the two equal.
            char extra;
            same = ::read(b, &extra, 1) == 0;
            break;
        }
        same = std::equal(left.begin(), left.begin() + gotLeft, right.begin());
    }
    if (a >= 0)
        ::close(a);
    if (b >= 0)
        ::close(b);
    return same;
}

}

void ItemCopy::copy(const std::filesystem::path& from, const std::filesystem::path& to, Times times)
{
    // EEXIST on the target itself means that nothing was made here. The same error deeper in the
    // tree, as when "A" and "a" meet on a file system that ignores case, names another path, and
    // the partial tree is removed.
    try {
        itemCopyTree(from, to, times);
    } catch (const std::filesystem::filesystem_error& error) {
        // Only what this copy made goes: a target that existed already is
        // what stopped it (EEXIST) and stays.
        if (error.code() != std::errc::file_exists || error.path1() != to) {
            // An error of the cleanup is dropped so that the caller gets the failure that stopped
            // the copy.
            std::error_code ignored;
            std::filesystem::remove_all(to, ignored);
        }
        throw;
    }
}

std::vector<std::string> ItemCopy::entryNames(const std::filesystem::path& folder)
{
    return itemCopyEntries(folder);
}

bool ItemCopy::sameContents(const std::filesystem::path& first, const std::filesystem::path& second)
{
    struct stat a {}, b {};
    if (::lstat(first.c_str(), &a) != 0 || ::lstat(second.c_str(), &b) != 0)
        return false;
    // Only the kind is compared; permissions, times and extended attributes play no part in the
    // answer.
    if ((a.st_mode & S_IFMT) != (b.st_mode & S_IFMT))
        return false;
    if (S_ISLNK(a.st_mode)) {
        std::error_code left, right;
        // Two failed reads would both give an empty path and look equal, hence the check of both
        // errors.
        return std::filesystem::read_symlink(first, left) == std::filesystem::read_symlink(second, right) && !left && !right;
    }
    if (S_ISREG(a.st_mode))
        return a.st_size == b.st_size && itemSameFileBytes(first, second);
    if (S_ISDIR(a.st_mode)) {
        try {
            std::vector<std::string> left = itemCopyEntries(first);
            std::vector<std::string> right = itemCopyEntries(second);
            // Listing order can differ between two equal folders, so the names are sorted before
            // they are compared.
            std::sort(left.begin(), left.end());
            std::sort(right.begin(), right.end());
            if (left != right)
                return false;
            for (const std::string& name : left)
                if (!sameContents(first / name, second / name))
                    return false;
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    // Other kinds, such as a FIFO or a device, are never the same, not even when compared with
    // themselves.
    return false;
}

}
