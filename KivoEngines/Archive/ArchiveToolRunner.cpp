/*
 * Runs the archiver or its decompressor once, from launch to verdict. A single polling loop drains
 * both pipes, hands listing bytes to the parser or decompressed bytes to a file, and stops on
 * cancellation, the time limit or the budget. The exit status is judged only after the process has
 * been waited for and the last checks have passed, so a parser or size error wins over the tool's
 * own complaint. Standard error becomes the message of a failed run, reduced first to its distinct
 * reasons.
 */
#include "KivoEngines/Archive/ArchiveToolRunner.h"

#include "KivoCore/FileKind.h"
#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoEngines/Archive/ArchiveToolProcess.h"
#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/Archive/ExtractionError.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <cstring>
#include <cerrno>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo {

namespace {

constexpr std::size_t archiveToolReadSize = 65'536;
// Bounds the memory a tool that complains about each entry can take; what comes after is read and
// dropped.
constexpr std::size_t archiveToolErrorCap = 65'536;

// One non-blocking read: the bytes read, 0 at end of file, -1 when none are there yet.
ssize_t archiveToolRead(int fd, char* buffer)
{
    const ssize_t count = ::read(fd, buffer, archiveToolReadSize);
    if (count >= 0)
        return count;
    // An interrupted read counts as "nothing yet" too, since the caller's loop comes round again
    // anyway.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return -1;
    throw std::system_error(errno, std::generic_category(), "read");
}

void archiveToolWriteAll(int fd, const char* data, std::size_t size)
{
    // write may take only part of the data, so the pointer and the remaining size advance by what
    // was accepted.
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            throw std::system_error(errno, std::generic_category(), "write");
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// Closes the file on each way out of the run, thrown errors included.
struct ArchiveDescriptor {
    int fd = -1;
    ~ArchiveDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}

std::string archiveToolReason(std::string_view errorText)
{
    // Matches the tail with its colon, or a line that is nothing else: "a.txt: Unknown error -1"
    // becomes "a.txt", and a bare "Success" becomes empty and is dropped below.
    static const QRegularExpression errnoTail(QStringLiteral("(^|:\\s*)(Success|Unknown error -?\\d+)\\s*$"));
    QStringList kept;
    for (QString line : QString::fromUtf8(errorText.data(), static_cast<qsizetype>(errorText.size())).split(u'\n')) {
        for (const QLatin1StringView tool : { QLatin1StringView("bsdtar: "), QLatin1StringView("bsdcat: ") })
            if (line.startsWith(tool))
                line.remove(0, tool.size());
        line.remove(errnoTail);
        line = line.trimmed();
        // A removed tail can leave a colon behind that introduces nothing.
        if (line.endsWith(u':'))
            line.chop(1);
        // Reasons stay in the order they first appeared; comparing after the clean-up lets lines
        // that differed only in prefix or tail count as repeats.
        if (!line.isEmpty() && line != u"Error exit delayed from previous errors." && !kept.contains(line))
            kept.push_back(line);
    }
    return kept.join(u'\n').toStdString();
}

ExtractionError archiveToolFailure(const std::string& errorText, const QUrl& source)
{
    const QString text = QString::fromStdString(archiveToolReason(errorText));
    // Lowercased once so that the three searches ignore case; the message keeps its own capitals.
    const QString lower = text.toLower();
    if (lower.contains(u"passphrase") || lower.contains(u"password") || lower.contains(u"encrypt"))
        return ExtractionError::passwordProtected();
    return ExtractionError::failed(lastPathComponent(source).toStdString(),
        text.isEmpty() ? engineString(ExtractionError::extractorRejected) : text.toStdString());
}

void runArchiveTool(const std::vector<std::string>& arguments, const QUrl& source, ArchiveListingLimits limits, ArchiveToolMode mode,
    const std::optional<std::filesystem::path>& watchedFolder, std::uint64_t budget, std::chrono::steady_clock::duration timeLimit,
    const std::string& decompressedName)
{
    CurrentTask::checkCancellation();
    ArchiveDescriptor expanded;
    std::uint64_t expandedBytes = 0;
    if (mode == ArchiveToolMode::decompression) {
        const auto file = watchedFolder.value() / decompressedName;
        // O_EXCL refuses a name that already exists, so nothing is overwritten, and O_CLOEXEC
        // keeps the descriptor out of child processes.
        expanded.fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (expanded.fd < 0)
            throw std::filesystem::filesystem_error("Could not write", file, std::error_code(errno, std::generic_category()));
    }
    // Optional so that the launch has its own try block: a launch failure is reported against the
    // archive, while a later read error leaves as std::system_error.
    std::optional<ArchiveToolProcess> tool;
    try {
        tool.emplace(mode == ArchiveToolMode::decompression ? archiveDecompressorPath : ArchiveToolProcess::archiverPath, arguments, -1, -1);
    } catch (const std::system_error& error) {
        throw ExtractionError::failed(lastPathComponent(source).toStdString(), std::strerror(error.code().value()));
    }
    std::optional<ArchiveListingParser> parser;
    if (mode == ArchiveToolMode::listing)
        parser.emplace(source, budget, limits);
    std::string errorText;
    std::array<char, archiveToolReadSize> buffer;
    bool outputOpen = true, errorOpen = true;
    const auto started = std::chrono::steady_clock::now();
    auto nextSizeCheck = started;
    try {
        // All three conditions are needed: a tool that has ended can leave unread bytes in a pipe,
        // and one that has closed its outputs can still be working.
        while (tool->isRunning() || outputOpen || errorOpen) {
            CurrentTask::checkCancellation();
            if (std::chrono::steady_clock::now() - started > timeLimit)
                throw ExtractionError::tookTooLong(lastPathComponent(source).toStdString());
            bool moved = false;
            if (outputOpen) {
                const ssize_t count = archiveToolRead(tool->outputPipe(), buffer.data());
                // Only 0 closes the stream; -1 means no bytes yet and leaves it open.
                outputOpen = count != 0;
                if (count > 0) {
                    moved = true;
                    if (parser)
                        parser->consume(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
                    if (expanded.fd >= 0) {
                        expandedBytes += static_cast<std::uint64_t>(count);
                        // Checked before the write, so the file itself stays within the budget:
                        // with a budget of 100 and two chunks of 60, the second makes 120 and is
                        // never written.
                        if (expandedBytes > budget)
                            throw ExtractionError::tooLarge(expandedBytes);
                        archiveToolWriteAll(expanded.fd, buffer.data(), static_cast<std::size_t>(count));
                    }
                }
            }
            if (errorOpen) {
                const ssize_t count = archiveToolRead(tool->errorPipe(), buffer.data());
                errorOpen = count != 0;
                if (count > 0) {
                    moved = true;
                    // With 65,000 bytes held, a chunk of 1,000 adds 536. Once room is 0 nothing is
                    // added, but reading goes on, as a full pipe would block the tool.
                    const std::size_t room = archiveToolErrorCap - errorText.size();
                    errorText.append(buffer.data(), std::min(room, static_cast<std::size_t>(count)));
                }
            }
            if (mode != ArchiveToolMode::listing && watchedFolder && std::chrono::steady_clock::now() >= nextSizeCheck) {
                measureExtractedSize(*watchedFolder, budget);
                // Counted from the end of the walk, so a large folder that is slow to measure
                // still leaves the loop time to drain the pipes.
                nextSizeCheck = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
            }
            // A closed stream is passed as -1, which poll ignores; with both closed this is a
            // plain 10 ms pause until the tool ends.
            if (!moved) {
                // Idle: wait up to 10 ms for either pipe, or for the tool to end.
                std::array<pollfd, 2> fds { pollfd { outputOpen ? tool->outputPipe() : -1, POLLIN, 0 },
                    pollfd { errorOpen ? tool->errorPipe() : -1, POLLIN, 0 } };
                ::poll(fds.data(), fds.size(), 10);
            }
        }
        tool->wait();
        CurrentTask::checkCancellation();
        if (parser)
            parser->finishLine();
        // Catches what was written after the last periodic check, including by a tool that ended
        // in under 250 ms.
        if (mode != ArchiveToolMode::listing && watchedFolder)
            measureExtractedSize(*watchedFolder, budget);
    } catch (...) {
        // The wait matters as much as the signal: the caller may clean up the folder once the
        // error arrives, and the tool must no longer be writing there.
        tool->terminate();
        tool->wait();
        throw;
    }
    if (!tool->end().succeeded())
        throw archiveToolFailure(errorText, source);
}

std::uint64_t measureExtractedSize(const std::filesystem::path& folder, std::uint64_t budget)
{
    std::uint64_t total = 0;
    struct stat top;
    // The top folder is not among the entries the walk yields, so it is opened here, before the
    // iterator has to read it. Because of lstat, a link in its place is left alone.
    if (::lstat(folder.c_str(), &top) == 0 && S_ISDIR(top.st_mode) && (top.st_mode & S_IRWXU) != S_IRWXU)
        ::chmod(folder.c_str(), (top.st_mode & 07777) | S_IRWXU);
    std::filesystem::recursive_directory_iterator walk(folder), end;
    for (; walk != end; ++walk) {
        CurrentTask::checkCancellation();
        struct stat info;
        if (::lstat(walk->path().c_str(), &info) != 0)
            throw std::filesystem::filesystem_error("Could not measure", walk->path(), std::error_code(errno, std::generic_category()));
        if (S_ISLNK(info.st_mode)) {
            walk.disable_recursion_pending();
            continue;
        }
        // A folder the archive closed to its owner is opened as it is met (the
        // walk enters it next), so the owner can read and remove what was written.
        if (S_ISDIR(info.st_mode) && (info.st_mode & S_IRWXU) != S_IRWXU)
            ::chmod(walk->path().c_str(), (info.st_mode & 07777) | S_IRWXU);
        if (!S_ISREG(info.st_mode))
            continue;
        // st_blocks counts units of 512 bytes. A 1-byte file with 8 blocks counts 4,096; a sparse
        // file of 1 GB with no blocks counts its full 1 GB.
        const std::uint64_t size = std::max<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), static_cast<std::uint64_t>(info.st_blocks) * 512);
        // Sticks at the maximum instead of wrapping round to a small total that would pass the
        // check below.
        total = size > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max() : total + size;
        // Stops at the first file that passes the budget, so the reported figure is the total so
        // far, not that of the whole folder. A total equal to the budget is accepted.
        if (total > budget)
            throw ExtractionError::tooLarge(total);
    }
    return total;
}

}
