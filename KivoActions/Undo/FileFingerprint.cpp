/*
 * Walks an item depth first and folds what it finds into one SHA-256, then writes or reads that
 * digest as JSON together with the item's identity. take captures the identity before and after
 * the walk; in between, fingerprintFeedObject adds the path, attributes and extended attributes of
 * each object, followed by a link's target, a file's bytes or a folder's sorted entries. Digests
 * are compared for equality with stored ones, so changing the order, wording or separators of what
 * is hashed makes older fingerprints stop matching.
 */
#include "KivoActions/Undo/FileFingerprint.h"

#include "KivoActions/ActionsText.h"
#include "KivoActions/Transfer/ItemCopy.h"
#include "KivoActions/Upload/Sha256.h"
#include "KivoActions/Undo/UndoError.h"
#include "KivoCore/Jobs/CurrentTask.h"
#include "Platform/Base64.h"

#include <QtCore/QFile>
#include <QtCore/QString>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kivo {

namespace {

constexpr std::size_t fingerprintChunkBytes = 1024 * 1024;

[[noreturn]] void fingerprintThrowErrno(const std::string& what, const std::string& path)
{
    // An errno of zero would make an error code that means success, so it becomes EIO.
    const int code = errno != 0 ? errno : EIO;
    throw std::filesystem::filesystem_error(what, path, std::error_code(code, std::generic_category()));
}

// Names are ordered as the family orders them everywhere: by the Unicode
// scalars of their composed forms (plain byte order for ASCII); names that
// compose alike fall back to their bytes so the order is total.
bool fingerprintNameBefore(const std::string& left, const std::string& right)
{
    // A composed é and an e followed by a combining accent give the same key, so the raw bytes
    // compared in the last line decide between them.
    const QByteArray leftKey = QString::fromUtf8(left).normalized(QString::NormalizationForm_C).toUtf8();
    const QByteArray rightKey = QString::fromUtf8(right).normalized(QString::NormalizationForm_C).toUtf8();
    if (leftKey != rightKey)
        return leftKey < rightKey;
    return left < right;
}

// Every extended attribute of the item itself (never of a link's target),
// as "<name bytes>:<name>:<value bytes>:<value>" in name order.
std::string fingerprintXattrBlock(const std::string& path)
{
    errno = 0;
    // Called with no buffer, the function returns the size needed. The second call must return
    // that same size; a list that grew meanwhile fails with -1 and is caught by the same
    // comparison.
    const ssize_t listSize = ::llistxattr(path.c_str(), nullptr, 0);
    if (listSize < 0)
        throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(), "llistxattr " + path);
    std::string list(std::size_t(listSize), '\0');
    const ssize_t listRead = listSize == 0 ? 0 : ::llistxattr(path.c_str(), list.data(), list.size());
    if (listRead != listSize)
        throw UndoError(actionsText("Extended attributes changed while reading"));

    std::vector<std::string> names;
    // Each name in the list ends with a zero byte: user.a and user.b take 14 bytes, cut at 6 and
    // 13, after which start reaches 14 and ends the loop.
    for (std::size_t start = 0; start < list.size();) {
        std::size_t end = list.find('\0', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    // The system promises no order for the names, so unsorted they could change the digest of an
    // untouched item.
    std::sort(names.begin(), names.end(), fingerprintNameBefore);

    std::string block;
    for (const std::string& name : names) {
        errno = 0;
        const ssize_t valueSize = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (valueSize < 0)
            throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(), "lgetxattr " + path);
        std::string value(std::size_t(valueSize), '\0');
        const ssize_t valueRead = valueSize == 0 ? 0 : ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (valueRead != valueSize)
            throw UndoError(actionsText("Extended attribute changed while reading"));
        // The lengths keep the parts apart even when a name or value contains a colon: user.tag
        // with the value red gives 8:user.tag:3:red.
        block += std::to_string(name.size()) + ":" + name + ":" + std::to_string(value.size()) + ":";
        block += value;
    }
    return block;
}

std::string fingerprintTypeName(mode_t mode)
{
    if (S_ISREG(mode))
        return "regular";
    if (S_ISDIR(mode))
        return "directory";
    if (S_ISLNK(mode))
        return "symbolicLink";
    if (S_ISFIFO(mode))
        return "fifo";
    if (S_ISSOCK(mode))
        return "socket";
    if (S_ISCHR(mode))
        return "characterSpecial";
    if (S_ISBLK(mode))
        return "blockSpecial";
    return "unknown";
}

// Streams a regular file through the hash. The open refuses a link and never
// waits, and the opened file must be the one just examined, so nothing swapped
// in between is read in its place.
void fingerprintFeedFile(Sha256& hash, const std::string& path, const struct stat& examined, bool honoursCancellation)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        fingerprintThrowErrno("Cannot open the file", path);
    struct stat opened {};
    // The path was examined by lstat before it was opened, so the descriptor itself is compared by
    // inode and device. The inode alone would not do, as numbers repeat between volumes.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != examined.st_ino || opened.st_dev != examined.st_dev) {
        ::close(fd);
        throw UndoError(actionsText("File changed during fingerprinting"));
    }
    // One buffer serves the whole file: 2.5 MiB arrives in reads of at most 1 MiB, and a read of
    // zero bytes marks the end.
    std::vector<char> chunk(fingerprintChunkBytes);
    for (;;) {
        const ssize_t count = ::read(fd, chunk.data(), chunk.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            const int code = errno;
            ::close(fd);
            // close may overwrite errno, so the read's own error is put back for the throw.
            errno = code;
            fingerprintThrowErrno("Cannot read the file", path);
        }
        if (count == 0)
            break;
        // The descriptor is closed first because checkCancellation throws and nothing else would
        // release it.
        if (honoursCancellation && CurrentTask::isCancelled()) {
            ::close(fd);
            CurrentTask::checkCancellation();
        }
        hash.update(chunk.data(), std::size_t(count));
    }
    ::close(fd);
}

void fingerprintFeedObject(Sha256& hash, const std::string& path, const std::string& relativePath, bool honoursCancellation)
{
    if (honoursCancellation)
        CurrentTask::checkCancellation();
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        fingerprintThrowErrno("Cannot read the item's attributes", path);

    // The root enters with an empty path, its children as /name and deeper ones as /name/sub, so
    // the root's own name stays out while a rename inside the tree shows.
    hash.update(relativePath);
    // Nanoseconds of the modification time: a rewrite within the same second
    // must change the digest. The access time is not part of it.
    const std::string modified = std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
    std::string lines;
    lines += "type=" + fingerprintTypeName(info.st_mode) + ";";
    lines += "size=" + std::to_string(info.st_size) + ";";
    // Masks off the type bits and writes decimal: mode 0644 appears as 420.
    lines += "permissions=" + std::to_string(info.st_mode & 07777) + ";";
    lines += "modified=" + modified + ";";
    lines += "fileNumber=" + std::to_string(info.st_ino) + ";";
    lines += "volumeNumber=" + std::to_string(info.st_dev) + ";";
    hash.update(lines);
    hash.update(fingerprintXattrBlock(path));

    if (S_ISLNK(info.st_mode)) {
        // One byte more than the reported length lets a full read be told from a cut one: a 10
        // byte target in an 11 byte buffer returns 10 and is complete. A return equal to the
        // buffer size may be cut, so the buffer doubles and the link is read again.
        std::string target(std::size_t(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        for (;;) {
            const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
            if (length < 0)
                fingerprintThrowErrno("Cannot read the link", path);
            if (std::size_t(length) < target.size()) {
                target.resize(std::size_t(length));
                break;
            }
            target.resize(target.size() * 2);
        }
        hash.update(target);
    } else if (S_ISDIR(info.st_mode)) {
        std::vector<std::string> names = ItemCopy::entryNames(path);
        std::sort(names.begin(), names.end(), fingerprintNameBefore);
        for (const std::string& name : names)
            fingerprintFeedObject(hash, path + "/" + name, relativePath + "/" + name, honoursCancellation);
    } else if (S_ISREG(info.st_mode)) {
        fingerprintFeedFile(hash, path, info, honoursCancellation);
    } else {
        throw UndoError(actionsFormat("Unsupported filesystem object: %@", { path }));
    }
}

}

FileFingerprint FileFingerprint::take(const QUrl& url, Cancellation cancellation)
{
    Sha256 hash;
    const LocalResourceIdentity before = LocalResourceIdentity::capture(url);
    const std::string path = QFile::encodeName(url.toLocalFile()).toStdString();
    fingerprintFeedObject(hash, path, std::string(), cancellation == Cancellation::honoured);
    const LocalResourceIdentity after = LocalResourceIdentity::capture(url);
    // Catches a root that was replaced during the walk, whose digest could mix two items.
    if (after != before)
        throw UndoError(actionsText("File changed during fingerprinting"));
    FileFingerprint fingerprint;
    fingerprint.identity = before;
    fingerprint.digest = hash.finish();
    return fingerprint;
}

std::optional<std::vector<std::uint8_t>> FileFingerprint::undoData(const QUrl& url)
{
    try {
        return take(url, Cancellation::ignored).json();
    } catch (...) {
        return std::nullopt;
    }
}

std::vector<std::uint8_t> FileFingerprint::json() const
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["identity"] = identity.json();
    object["digest"] = base64Encode(std::vector<std::uint8_t>(digest.begin(), digest.end()));
    const std::string text = object.dump();
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

FileFingerprint FileFingerprint::fromJson(const std::vector<std::uint8_t>& bytes)
{
    // With exceptions turned off, bad JSON gives a discarded value, which is not an object and so
    // ends in the same error as a missing key.
    const nlohmann::json object = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!object.is_object() || !object.contains("identity") || !object.contains("digest") || !object["digest"].is_string())
        throw FileFingerprintDecodingError("The data couldn’t be read because it isn’t in the correct format.");
    FileFingerprint fingerprint;
    try {
        fingerprint.identity = LocalResourceIdentity::fromJson(object["identity"]);
    } catch (const LocalResourceIdentityDecodingError& error) {
        throw FileFingerprintDecodingError(error.message());
    }
    const std::optional<std::vector<std::uint8_t>> digest = base64Decode(object["digest"].get<std::string>());
    // The size must be exactly 32 before the copy below, which writes into a fixed array without
    // checking bounds.
    if (!digest || digest->size() != fingerprint.digest.size())
        throw FileFingerprintDecodingError("The data couldn’t be read because it isn’t in the correct format.");
    std::copy(digest->begin(), digest->end(), fingerprint.digest.begin());
    return fingerprint;
}

}
