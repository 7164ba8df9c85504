/*
 * Creates a zip, tar or compressed tar from the selected items by running the system archiver.
 * run() works out the archive's name, copies the items into a staging folder beside the target,
 * starts the archiver there and waits within a time limit. Only an archive whose tool succeeded is
 * placed under its final name. Errors are sorted on the way: lack of room is checked before an
 * item or the archiver is blamed. The other methods describe the operation and its formats to
 * callers.
 */
#include "KivoEngines/Archive/ArchiveCreation.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoCore/Jobs/OutputNamer.h"
#include "KivoEngines/Archive/ArchiveToolProcess.h"
#include "KivoEngines/Archive/ArchiveToolRunner.h"
#include "KivoEngines/EngineFileWrite.h"
#include "KivoEngines/EngineText.h"
#include "KivoEngines/EngineWorkFolder.h"
#include "Platform/NameInSentence.h"
#include "Platform/RegularFile.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo {

namespace {


// Copies an item into the staging folder, leaving out every ".DS_Store", with
// the modes and modification times of the original (the archive carries
// them). Links are copied as links. A folder takes its mode and times after
// its contents, which would change them.
void archiveCreationStage(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // lstat() describes a link itself. With stat() a link would be copied as its target, and one
    // without a target would fail.
    struct stat info;
    if (::lstat(from.c_str(), &info) != 0)
        throw std::filesystem::filesystem_error("Could not read", from, std::error_code(errno, std::generic_category()));
    if (S_ISLNK(info.st_mode)) {
        std::filesystem::copy_symlink(from, to);
    } else if (S_ISDIR(info.st_mode)) {
        // Made with default permissions, so that a folder that is read-only in the original can
        // still be filled; its own mode follows below.
        std::filesystem::create_directory(to);
        for (const auto& entry : std::filesystem::directory_iterator(from))
            if (entry.path().filename() != ".DS_Store")
                archiveCreationStage(entry.path(), to / entry.path().filename());
    } else if (S_ISREG(info.st_mode)) {
        std::filesystem::copy_file(from, to);
    } else {
        throw std::filesystem::filesystem_error("Not a file or folder", from, std::make_error_code(std::errc::not_supported));
    }
    // Links are left out because chmod() follows them and would change the target's mode. The mask
    // 07777 drops the file type bits and keeps the permission and special bits.
    if (!S_ISLNK(info.st_mode) && ::chmod(to.c_str(), info.st_mode & 07777) != 0)
        throw std::filesystem::filesystem_error("Could not keep the mode", to, std::error_code(errno, std::generic_category()));
    const timespec times[2] = { info.st_atim, info.st_mtim };
    // Without AT_SYMLINK_NOFOLLOW the time of a link's target would be changed instead of the
    // link's.
    if (::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::filesystem::filesystem_error("Could not keep the time", to, std::error_code(errno, std::generic_category()));
}

// An open descriptor closed on every way out.
struct ArchiveCreationDescriptor {
    // A value of -1 means that nothing is open, which is also what a failed open() returns.
    int fd = -1;
    ~ArchiveCreationDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}

std::string_view rawValue(ArchiveFormat format)
{
    switch (format) {
    case ArchiveFormat::zip: return "zip";
    case ArchiveFormat::tar: return "tar";
    case ArchiveFormat::gz: return "gz";
    }
    return "zip";
}

std::optional<ArchiveFormat> archiveFormatFromRawValue(std::string_view raw)
{
    // Matches the raw value, not the file extension: "gz" is found, "tar.gz" is not.
    for (ArchiveFormat format : allArchiveFormats)
        if (raw == rawValue(format))
            return format;
    return std::nullopt;
}

std::string_view fileExtension(ArchiveFormat format)
{
    // This format is a tar compressed with gzip, so its files carry both endings while its raw
    // value stays "gz".
    return format == ArchiveFormat::gz ? "tar.gz" : rawValue(format);
}

ArchiveCreationError ArchiveCreationError::unreadable(std::string fileName)
{
    // The message is made first, because the name is moved into the error on the next line.
    std::string message = engineText("Could not read \"%@\" for archiving.", { nameInSentence(fileName) });
    return ArchiveCreationError(Case::unreadable, std::move(fileName), message);
}

ArchiveCreationError ArchiveCreationError::creationFailed(std::string text)
{
    std::string message = engineText("Could not create archive: %@", { text });
    return ArchiveCreationError(Case::creationFailed, std::move(text), message);
}

ArchiveCreationError ArchiveCreationError::tookTooLong(std::string archiveName)
{
    std::string message = engineText("Creating archive \"%@\" took too long.", { nameInSentence(archiveName) });
    return ArchiveCreationError(Case::tookTooLong, std::move(archiveName), message);
}

OperationDescriptor ArchiveCreation::descriptor() const
{
    // The title comes from the raw value, so the compressed tar is titled "GZ". The length is
    // passed because a string_view need not end in a zero byte.
    const QString title = QString::fromLatin1(rawValue(format).data(), static_cast<qsizetype>(rawValue(format).size())).toUpper();
    return { "archive.convert." + std::string(rawValue(format)), OperationKind::convert, title.toStdString(), std::nullopt, true, false, true, true, true };
}

// For a tar of notes.txt this gives -cf, the output, -C, the staging folder, -- and ./notes.txt.
// The -C makes names relative, so the work folder's path stays out of the archive, and the --
// keeps a name that begins with a hyphen from being read as an option. Names keep the order they
// were given in.
std::vector<std::string> ArchiveCreation::archiverArguments(const std::string& output, const std::string& staging, const std::vector<std::string>& names) const
{
    std::vector<std::string> arguments;
    switch (format) {
    case ArchiveFormat::zip: arguments = { "--format", "zip", "-cf", output }; break;
    case ArchiveFormat::tar: arguments = { "-cf", output }; break;
    case ArchiveFormat::gz: arguments = { "-czf", output }; break;
    }
    arguments.insert(arguments.end(), { "-C", staging, "--" });
    for (const auto& name : names)
        arguments.push_back(format == ArchiveFormat::zip ? name : "./" + name);
    return arguments;
}

std::vector<QUrl> ArchiveCreation::run(const OperationRequest& request, const ProgressFunction& progress)
{
    const std::size_t n = request.items.size();
    if (n == 0)
        return {};
    // The name comes from a single item, or is "Archive" in the first item's folder when there are
    // several. A folder gets an ending of its own, so in Photos.v1.source the last extension is
    // .source and not part of the folder's name.
    QUrl namingSource;
    if (n == 1 && request.items[0].kind == FileKind::folder)
        namingSource = QUrl::fromLocalFile(request.items[0].url.toLocalFile() + QStringLiteral(".source"));
    else if (n == 1)
        namingSource = request.items[0].url;
    else
        namingSource = QUrl::fromLocalFile(QFileInfo(request.items[0].url.toLocalFile()).absolutePath() + QStringLiteral("/Archive"));
    const OutputNamer::Naming naming { std::string(fileExtension(format)), std::nullopt, request.outputDirectory };
    // The work lies in the folder the archive goes to, on the volume it must
    // fit on; what fails there for want of room or permission names the archive.
    const std::filesystem::path archive = engineOutputTarget(namingSource, naming);
    const EngineWorkFolder work(archive.parent_path(), archive, workFolderPrefix);
    // A folder of its own within the work folder, so the output and the error text written beside
    // it don't end up among the archived files.
    const std::filesystem::path staging = work.path() / "Archive";
    std::filesystem::create_directories(staging);
    const QUrl stagingUrl = QUrl::fromLocalFile(QFile::decodeName(staging.c_str()));

    // Holds the names as they are in the staging folder, which may be numbered and so differ from
    // the items' own. The archiver is given these.
    std::vector<std::string> staged;
    for (std::size_t i = 0; i < n; ++i) {
        // Checked before each item, so a cancel takes effect between copies and not in the middle
        // of one.
        CurrentTask::checkCancellation();
        const QUrl& url = request.items[i].url;
        const QString name = lastPathComponent(url);
        // Catches a selected item of this name; those inside folders are left out by
        // archiveCreationStage().
        if (name != u".DS_Store") {
            // The item's own name, numbered when an earlier item took it (notes.txt, notes 2.txt).
            const QUrl destination = OutputNamer::destination(url, { std::nullopt, std::nullopt, stagingUrl });
            const std::filesystem::path target = engineLocalPath(destination);
            try {
                archiveCreationStage(engineLocalPath(url), target);
            } catch (const std::exception&) {
                // The copy lands beside the archive: a full disk there is no fault of the item.
                engineThrowIfNoRoom(archive);
                // Whatever went wrong inside a folder, the error names the selected item.
                throw ArchiveCreationError::unreadable(name.toStdString());
            }
            staged.push_back(target.filename().string());
        }
        // The divisor n + 1 leaves a share for the archiver: three items report 0.25, 0.5 and
        // 0.75, and 1.0 follows once the archive is placed. Skipped items count too.
        if (progress)
            progress(static_cast<double>(i + 1) / static_cast<double>(n + 1));
    }

    const std::string output = (work.path() / ("output." + std::string(fileExtension(format)))).string();
    ArchiveCreationDescriptor errors, discard;
    // Errors go to a file rather than a pipe, so the archiver can't block on a full pipe while
    // this thread just waits for it.
    errors.fd = ::open((work.path() / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (errors.fd < 0)
        throw std::filesystem::filesystem_error("Could not open the archiver's error output", work.path() / "stderr", std::error_code(errno, std::generic_category()));
    discard.fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::optional<ArchiveToolProcess> tool;
    try {
        tool.emplace(archiver, archiverArguments(output, staging.string(), staged), discard.fd, errors.fd);
    } catch (const std::system_error& error) {
        // A failed start is reported with the system's text for the error code, since the archiver
        // has written nothing yet.
        throw ArchiveCreationError::creationFailed(std::strerror(error.code().value()));
    }
    // The archiver runs to its end (a cancel is honoured once it has ended), within the time limit.
    const bool inTime = tool->waitUntil(std::chrono::steady_clock::now() + timeLimit);
    // The tool is stopped and waited for before anything is thrown, so it no longer writes to the
    // work folder when that goes out of scope.
    if (!inTime) {
        tool->terminate();
        tool->wait();
    }
    // Comes before the time limit check, so a job that was cancelled and also ran too long ends as
    // cancelled.
    CurrentTask::checkCancellation();
    if (!inTime)
        throw ArchiveCreationError::tookTooLong(archive.filename().string());
    const ProcessEnd end = tool->end();
    if (!end.succeeded()) {
        // A full disk makes the archiver fail as well, so room is checked first and its own
        // message is used only afterwards.
        engineThrowIfNoRoom(archive);
        // At most 64 KiB of the error output is asked for. If it can't be read or gives no reason,
        // the exit status is reported instead.
        const auto text = RegularFile::read(work.path() / "stderr", 65'536);
        const std::string reason = text ? archiveToolReason(*text) : std::string();
        if (!reason.empty())
            throw ArchiveCreationError::creationFailed(reason);
        throw ArchiveCreationError::creationFailed(engineText("System archiver exited with status %d.", { std::to_string(end.status) }));
    }

    // Placing uses the same source and naming as the target worked out at the start. Every failure
    // above leaves before this line, so no partial archive gets the final name.
    const QUrl placed = OutputPlacer::place(QUrl::fromLocalFile(QFile::decodeName(output.c_str())), namingSource, naming);
    if (progress)
        progress(1.0);
    return { placed };
}

RecipeCapabilities ArchiveCreation::recipeCapabilities() const
{
    return RecipeCapabilities::of({ RecipeCapabilities::fileTransform, RecipeCapabilities::headless });
}

std::string ArchiveCreation::recipeSummary() const
{
    // Uses the file extension where descriptor() uses the raw value, so the summary says "TAR.GZ"
    // and not "GZ".
    const QString word = QString::fromLatin1(fileExtension(format).data(), static_cast<qsizetype>(fileExtension(format).size())).toUpper();
    return engineText("Create %@ archive \u00B7 Selection order", { word.toStdString() });
}

}
