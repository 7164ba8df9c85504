/*
 * Checks a typed file name, finds a free default name, and makes a new file from a template's
 * bytes. Creation refuses a bad name first, takes a lease on both folders, reads the template,
 * writes the target and last fills in an effect that describes the file as a copy. The order
 * matters: the template's identity is taken before its bytes are read, the new file's identity and
 * fingerprint only after the write has finished.
 */
#include "KivoActions/NewFile.h"

#include "KivoActions/ActionsText.h"
#include "KivoActions/Undo/FileFingerprint.h"
#include "Platform/RegularFile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QString>

#include <filesystem>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo {

namespace {

// Templates are blank or small documents.
constexpr std::int64_t newFileTemplateLimit = 256 * 1024 * 1024;

std::filesystem::path newFilePath(const QUrl& url)
{
    return QFile::encodeName(url.toLocalFile()).toStdString();
}

// An identity that cannot be captured becomes an empty value, so it does not stop a file from
// being created.
std::optional<LocalResourceIdentity> newFileIdentity(const std::filesystem::path& path)
{
    try {
        return LocalResourceIdentity::capture(QUrl::fromLocalFile(QFile::decodeName(path.c_str())));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void newFileWrite(const std::filesystem::path& target, const std::vector<std::uint8_t>& bytes, mode_t mode)
{
    // O_EXCL makes the open fail when the name is taken, even by a dangling link. The file starts
    // with mode 0600, so only its owner can open it while it is being filled.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::filesystem::filesystem_error("Cannot create the file", target, std::error_code(errno, std::generic_category()));
    int error = 0;
    // A write may take only part of the bytes, so the loop goes on from where the last one ended.
    // An interrupted call (EINTR) is simply tried again. An empty template skips the loop and
    // gives an empty file.
    for (std::size_t written = 0; written < bytes.size() && error == 0;) {
        const ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno != EINTR)
            error = errno;
        else if (put > 0)
            written += std::size_t(put);
    }
    // Set through the descriptor, the mode is exact, whereas the mode given to open is cut down by
    // the umask.
    if (error == 0 && ::fchmod(fd, mode) != 0)
        error = errno;
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    // The descriptor is closed on the failure path too. The first error is kept, because it tells
    // more than one that follows from it.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    // The exclusive open succeeded, so the file removed here is the one this call made. The error
    // was saved before, as unlink may change errno.
    if (error != 0) {
        ::unlink(target.c_str());
        throw std::filesystem::filesystem_error("Cannot write the file", target, std::error_code(error, std::generic_category()));
    }
}

}

std::optional<std::string> NewFileName::validate(const std::string& name)
{
    if (QString::fromStdString(name).trimmed().isEmpty())
        return actionsText("Enter a file name.");
    if (name.find('/') != std::string::npos || name.find(':') != std::string::npos || name.find('\0') != std::string::npos
        || name == "." || name == "..")
        return actionsText("The file name contains an invalid character.");
    // Bytes are counted, not letters: 128 times "é" is 256 bytes in UTF-8 and is refused.
    if (name.size() > 255)
        return actionsText("The file name is too long (maximum 255 bytes).");
    return std::nullopt;
}

std::optional<std::string> NewFileName::validate(const std::string& baseName, const std::string& fileExtension)
{
    // The base is checked alone first, since an empty one with "md" would become ".md" and pass.
    // The whole name is checked next: a base of 253 bytes is fine, but with ".md" it has 256.
    if (std::optional<std::string> message = validate(baseName))
        return message;
    return validate(fileName(baseName, fileExtension));
}

std::string NewFileName::fileName(const std::string& baseName, const std::string& fileExtension)
{
    const QString base = QString::fromStdString(baseName);
    if (base.endsWith("." + QString::fromStdString(fileExtension), Qt::CaseInsensitive))
        return baseName;
    return baseName + "." + fileExtension;
}

std::string NewFileName::defaultName(const QUrl& folder, const std::string& fileExtension)
{
    const std::string base = actionsText("Untitled");
    const std::filesystem::path directory = newFilePath(folder);
    for (int k = 1;; ++k) {
        const std::string candidate = fileName(k == 1 ? base : base + " " + std::to_string(k), fileExtension);
        // If the look-up itself fails, the name counts as free. The exclusive open in newFileWrite
        // has the last word in any case.
        std::error_code error;
        // A dangling link holds its name too.
        if (!std::filesystem::exists(std::filesystem::symlink_status(directory / candidate, error)))
            return candidate;
    }
}

NewFileResult NewFileCreator::create(const QUrl& templateURL, const QUrl& directory, const std::string& name,
    std::shared_ptr<const SecurityScopeLease> retaining)
{
    if (std::optional<std::string> message = NewFileName::validate(name))
        throw NewFileError(*message);

    const std::filesystem::path templatePath = newFilePath(templateURL);
    const std::filesystem::path templateFolder = templatePath.parent_path();
    std::vector<std::shared_ptr<const SecurityScopeLease>> retained;
    // The caller's lease is handed on into the new one, which the effect takes over at the end.
    if (retaining)
        retained.push_back(std::move(retaining));
    std::shared_ptr<const SecurityScopeLease> lease = SecurityScopeLease::make(
        { directory, QUrl::fromLocalFile(QFile::decodeName(templateFolder.c_str())) }, std::move(retained));

    const std::optional<LocalResourceIdentity> templateIdentity = newFileIdentity(templatePath);
    std::optional<LocalResourceIdentity> templateFolderIdentity;
    std::error_code resolveError;
    // The folder's identity is taken from its path with links resolved. If that fails it stays
    // empty and the creation goes on.
    const std::filesystem::path resolvedFolder = std::filesystem::canonical(templateFolder, resolveError);
    if (!resolveError)
        templateFolderIdentity = newFileIdentity(resolvedFolder);

    // The template is read like every outside file. The new file is created
    // exclusively under its own name (a staging name beside it could pass the
    // 255-byte limit that the name itself keeps), so an existing item is never
    // replaced, and what a failed write made is removed again.
    const std::vector<std::uint8_t> bytes = readRegularFile(templatePath, newFileTemplateLimit);
    struct stat templateInfo {};
    // Only the permission bits are taken over, and the owner can always read and write the result:
    // a read-only template with 0444 gives 0644. If the template's mode cannot be read, 0644 is
    // used.
    const mode_t mode = (::stat(templatePath.c_str(), &templateInfo) == 0 ? (templateInfo.st_mode & 0777) : 0644) | 0600;
    const std::filesystem::path target = newFilePath(directory) / name;
    newFileWrite(target, bytes, mode);

    NewFileResult result;
    result.url = QUrl::fromLocalFile(QFile::decodeName(target.c_str()));
    LocalEffect& effect = result.effect;
    effect.id = QUuid::createUuid();
    effect.kind = LocalEffect::Kind::copy;
    effect.originalURL = templateURL;
    effect.resultingURL = result.url;
    effect.placement = LocalEffect::Placement::published;
    effect.sourceDeletion = LocalEffect::SourceDeletion::notRequested;
    effect.resourceIdentity = newFileIdentity(target);
    effect.originalResourceIdentity = templateIdentity;
    effect.undoFingerprint = FileFingerprint::undoData(result.url);
    effect.originalParentIdentity = templateFolderIdentity;
    effect.scopeLease = std::move(lease);
    return result;
}

}
