/*
 * Unpacks archives into a hidden work folder, checks what came out and only then moves it to its
 * final place. run passes the items one at a time to extractArchive, which picks the folder name,
 * reads the volume's room once and turns it into a byte budget. That budget goes with each run of
 * the archiver, and a tooLarge error is reworded by sizeRefusal from the same reading. The order
 * matters: the listing is judged before extraction writes anything, and validateExtractedTree must
 * finish before OutputPlacer::place.
 */
#include "KivoEngines/Archive/ArchiveExtraction.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoCore/Jobs/OutputNamer.h"
#include "KivoEngines/Archive/ArchiveCompressedStream.h"
#include "KivoEngines/Archive/ArchiveToolRunner.h"
#include "KivoEngines/EngineFileWrite.h"
#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/EngineWorkFolder.h"
#include "KivoEngines/Archive/ExtractionError.h"
#include "Platform/StaleStaging.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <array>
#include <deque>
#include <limits>
#include <system_error>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kivo {

namespace {

constexpr std::array<std::string_view, 8> extractableExtensions { "zip", "tar", "gz", "tgz", "rar", "7z", "bz2", "xz" };

// Keeps empty pieces: "a//b" gives "a", "", "b", and "/etc" starts with an empty piece, which is
// how symlinkStaysInside spots an absolute target. Empty text gives one empty piece, so the result
// has at least one element.
std::vector<std::string> extractionSplit(const std::string& text)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = text.find('/', start);
        pieces.push_back(text.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            return pieces;
        start = slash + 1;
    }
}

// read_symlink fails on a path that is missing or no link, so nullopt also serves as the answer
// "not a link". The target comes back as stored, unresolved.
std::optional<std::string> extractionLinkTarget(const std::filesystem::path& path)
{
    std::error_code error;
    const auto target = std::filesystem::read_symlink(path, error);
    if (error)
        return std::nullopt;
    return target.string();
}

}

OperationDescriptor ArchiveExtraction::descriptor() const
{
    return { "archive.extract", OperationKind::tool, engineString("EXTRACT"), std::string("archivebox"), true, false, false, true, true };
}

bool ArchiveExtraction::isAvailable(const FileItem& item) const
{
    const std::string extension = item.fileExtension();
    return item.kind == FileKind::archive
        && std::find(extractableExtensions.begin(), extractableExtensions.end(), extension) != extractableExtensions.end();
}

// Results follow the order of the items. An exception ends the loop, and folders placed for
// earlier items stay where they are. For four items the second reports 0.25 and then 0.5; with no
// items the division is never reached.
std::vector<QUrl> ArchiveExtraction::run(const OperationRequest& request, const ProgressFunction& progress)
{
    std::vector<QUrl> outputs;
    const std::size_t n = request.items.size();
    for (std::size_t i = 0; i < n; ++i) {
        CurrentTask::checkCancellation();
        if (progress)
            progress(static_cast<double>(i) / static_cast<double>(n));
        outputs.push_back(extractArchive(request.items[i].url, request.outputDirectory));
        if (progress)
            progress(static_cast<double>(i + 1) / static_cast<double>(n));
    }
    return outputs;
}

QUrl ArchiveExtraction::extractArchive(const QUrl& archive, const std::optional<QUrl>& outputDirectory) const
{
    const std::string archiveName = lastPathComponent(archive).toStdString();
    const std::filesystem::path path = engineLocalPath(archive);
    // A FIFO or a device under an archive's name would hold the archiver
    // forever; an empty file is no archive, though the archiver lists it as one.
    std::error_code typeError;
    // The order counts: the size is asked only of a regular file, and when file_size fails it
    // returns the largest value, not 0, so typeError has to be tested after it.
    if (!std::filesystem::is_regular_file(path, typeError) || std::filesystem::file_size(path, typeError) == 0 || typeError)
        throw ExtractionError::failed(archiveName, engineString(ExtractionError::extractorRejected));
    // photos.tar.gz and data.tgz name the folder photos and data; a name with
    // dots of its own (release.1.2.zip) keeps them.
    QString name = lastPathComponent(archive);
    // Cuts the last extension off the text and returns it in lower case. A dot in first position
    // starts no extension, so ".zip" stays whole.
    const auto dropExtension = [](QString& text) {
        const qsizetype dot = text.lastIndexOf(u'.');
        const QString extension = dot > 0 ? text.mid(dot + 1).toLower() : QString();
        if (dot > 0)
            text.truncate(dot);
        return extension;
    };
    const QString extension = dropExtension(name);
    if (extension == u"gz" || extension == u"bz2" || extension == u"xz") {
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot > 0 && name.mid(dot + 1).toLower() == u"tar")
            name.truncate(dot);
    }
    const QString folder = QFileInfo(archive.toLocalFile()).absolutePath();
    // This path need not exist. It carries the archive's folder and the shortened name, and
    // engineOutputTarget and OutputPlacer::place must get the same source and naming, or the work
    // folder could lie somewhere other than the destination.
    const QUrl namingSource = QUrl::fromLocalFile(folder + u'/' + name + QStringLiteral(".archive"));
    const OutputNamer::Naming naming { std::string(), std::nullopt, outputDirectory };

    // The work folder lies where the result goes, so that the budget is
    // judged on the volume the files must fit on, and the move into place is
    // a rename; a small temporary volume (a tmpfs) plays no part. What fails
    // there for want of room or permission names the folder the user will look for.
    const std::filesystem::path unpacked = engineOutputTarget(namingSource, naming);
    const EngineWorkFolder work(unpacked.parent_path(), unpacked, workFolderPrefix);
    const std::filesystem::path contents = work.path() / "contents";
    std::filesystem::create_directory(contents);
    // Read before anything is unpacked and kept for sizeRefusal; a reading taken after a failure
    // would count the unpacked bytes as used room.
    const VolumeSpace volume = volumeSpace(work.path());
    const std::uint64_t budget = expansionBudget ? std::min(*expansionBudget, derivedBudget(volume)) : derivedBudget(volume);
    try {
        // A gzip, bzip2 or xz stream whose content is no tar is one compressed file (data.csv.gz).
        if (ArchiveCompressedStream::isCompressed(path) && !ArchiveCompressedStream::holdsTar(path)) {
            // The full name is read again because the outer one is already shortened. data.csv.gz
            // becomes the file data.csv inside a folder also named data.csv; a name without a
            // usable dot gives "expanded".
            const QString name = lastPathComponent(archive);
            const QString expanded = name.lastIndexOf(u'.') > 0 ? name.left(name.lastIndexOf(u'.')) : QStringLiteral("expanded");
            runArchiveTool({ "--", path.string() }, archive, {}, ArchiveToolMode::decompression, contents, budget, std::chrono::hours(2),
                QFile::encodeName(expanded).toStdString());
        } else {
            // Numeric owners keep the size in the fifth field, since an owner or group name with a
            // space would shift it. A refusal here throws before the extraction below starts.
            runArchiveTool({ "-tvf", path.string(), "--numeric-owner" }, archive, listingLimits, ArchiveToolMode::listing, std::nullopt, budget);
            // Owners and special modes of the archive are never taken over, also when we run as root.
            runArchiveTool({ "-xf", path.string(), "-C", contents.string(), "--no-same-owner", "--no-same-permissions" }, archive, {},
                ArchiveToolMode::extraction, contents, budget);
        }
        validateExtractedTree(contents);
        CurrentTask::checkCancellation();
    } catch (const ExtractionError& error) {
        if (error.errorCase() == ExtractionError::Case::tooLarge)
            throw sizeRefusal(archiveName, error.byteCount(), volume, expansionBudget);
        // The archiver's own words on a write that met a full disk say less than this.
        engineThrowIfNoRoom(unpacked);
        throw;
    }
    return OutputPlacer::place(QUrl::fromLocalFile(QFile::decodeName(contents.c_str())), namingSource, naming);
}

// The two bounds meet at 40 GB: a 10 GB volume keeps 500 MB free, a 100 GB volume keeps 2 GB.
std::uint64_t ArchiveExtraction::freeSpaceReserve(std::uint64_t size)
{
    return std::min(largestReserve, size / reserveShare);
}

// The comparison comes first because the unsigned subtraction would wrap to a huge budget. On a
// 100 GB volume, 30 GB available gives 28 GB, and 60 GB gives the ceiling of 50 GB.
std::uint64_t ArchiveExtraction::derivedBudget(VolumeSpace volume)
{
    const std::uint64_t reserve = freeSpaceReserve(volume.size);
    return volume.available <= reserve ? 0 : std::min(volume.available - reserve, expansionCeiling);
}

// f_bavail leaves out the blocks set aside for privileged processes. Both counts are in units of
// f_frsize, and the casts make the products 64 bits wide.
ArchiveExtraction::VolumeSpace ArchiveExtraction::volumeSpace(const std::filesystem::path& folder)
{
    struct statvfs volume;
    if (::statvfs(folder.c_str(), &volume) != 0)
        throw std::filesystem::filesystem_error("Could not read the free space", folder, std::error_code(errno, std::generic_category()));
    return { static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize, static_cast<std::uint64_t>(volume.f_blocks) * volume.f_frsize };
}

// Applies the same minimum as extractArchive, which computes its own because it also needs the
// VolumeSpace later. Keep the two in step.
std::uint64_t ArchiveExtraction::effectiveExpansionBudget(const std::filesystem::path& workFolder, std::optional<std::uint64_t> configured)
{
    const std::uint64_t derived = derivedBudget(volumeSpace(workFolder));
    return configured ? std::min(*configured, derived) : derived;
}

ExtractionError ArchiveExtraction::sizeRefusal(const std::string& archiveName, std::uint64_t total, VolumeSpace volume,
    std::optional<std::uint64_t> configured)
{
    // A bound that is no want of room: the archive's own size is the story.
    const std::uint64_t derived = derivedBudget(volume);
    // A configured budget equal to the derived one counts as the bound; a larger one had no
    // effect, so the volume is then to blame.
    if ((configured && *configured <= derived) || derived == expansionCeiling)
        return ExtractionError::tooLarge(total);
    const std::uint64_t reserve = freeSpaceReserve(volume.size);
    // The total may already be the largest value, as the listing parser saturates its sum, so this
    // addition saturates too. On a 100 GB volume with 30 GB available, a total of 29 GB needs 31
    // GB.
    const std::uint64_t needed = total > std::numeric_limits<std::uint64_t>::max() - reserve
        ? std::numeric_limits<std::uint64_t>::max()
        : total + reserve;
    return ExtractionError::noRoom(archiveName, needed, volume.available);
}

void ArchiveExtraction::validateExtractedTree(const std::filesystem::path& root)
{
    const std::filesystem::path rootPath = std::filesystem::weakly_canonical(root);
    const std::string rootText = rootPath.string();
    std::vector<std::filesystem::path> outsideLinks;
    std::filesystem::recursive_directory_iterator walk(root), end;
    for (; walk != end; ++walk) {
        CurrentTask::checkCancellation();
        const std::filesystem::path item = walk->path();
        if (walk->is_symlink()) {
            // A link is judged by its target and never entered, so the walk stays within the
            // unpacked tree.
            walk.disable_recursion_pending();
            if (!symlinkStaysInside(item, root))
                outsideLinks.push_back(item);
            continue;
        }
        const std::string itemText = std::filesystem::weakly_canonical(item).string();
        // The added slash keeps a sibling such as "contents-2" from passing as a path below
        // "contents".
        if (itemText != rootText && !itemText.starts_with(rootText + "/"))
            throw ExtractionError::unsafePath(item.filename().string());
    }
    // Links go only after the walk, so that each is judged while the others still stand. If a
    // points to b and b points outside, removing b first would make a look like a harmless link to
    // a missing name.
    for (const auto& link : outsideLinks)
        std::filesystem::remove(link);
}

// Walks the target by hand, with the stack holding the resolved names below the root; an empty
// stack is the root itself. Names that don't exist are accepted, so a dangling link inside the
// tree stays.
bool ArchiveExtraction::symlinkStaysInside(const std::filesystem::path& link, const std::filesystem::path& root)
{
    const std::filesystem::path rootPath = root.lexically_normal();
    // A trailing slash adds an empty last component, which must not count. For the root
    // /w/contents the count is 3, so a link /w/contents/a/b/l starts with the stack a, b.
    const auto rootCount = std::distance(rootPath.begin(), rootPath.end()) - (rootPath.filename().empty() ? 1 : 0);
    std::vector<std::string> stack;
    std::size_t index = 0;
    for (const auto& component : link.parent_path().lexically_normal()) {
        if (static_cast<std::ptrdiff_t>(index++) >= rootCount && !component.empty())
            stack.push_back(component.string());
    }
    const auto target = extractionLinkTarget(link);
    if (!target)
        throw std::filesystem::filesystem_error("Could not read the link", link, std::make_error_code(std::errc::io_error));
    std::deque<std::string> queue;
    for (auto& piece : extractionSplit(*target))
        queue.push_back(std::move(piece));
    // Absolute targets are refused even when they name a place in the work folder, since the tree
    // is moved afterwards.
    if (target->empty() || queue.front().empty())
        return false;
    int hops = 0;
    while (!queue.empty()) {
        const std::string piece = std::move(queue.front());
        queue.pop_front();
        if (piece.empty() || piece == ".")
            continue;
        if (piece == "..") {
            // For a link in folder a, the target "../../x" empties the stack at the first ".." and
            // fails at the second, even if later pieces would lead back in.
            if (stack.empty())
                return false;
            stack.pop_back();
            continue;
        }
        std::filesystem::path candidate = root;
        for (const auto& part : stack)
            candidate /= part;
        candidate /= piece;
        if (const auto nested = extractionLinkTarget(candidate)) {
            if (++hops > 40 || nested->starts_with("/"))
                return false;
            const auto pieces = extractionSplit(*nested);
            // The nested target replaces the link's own name and is resolved from the folder
            // holding that link. If d points to sub/deep, "d/../x" ends at sub/x, which plain text
            // normalization would miss. A loop of links ends at the hop limit.
            queue.insert(queue.begin(), pieces.begin(), pieces.end());
        } else {
            stack.push_back(piece);
        }
    }
    return true;
}

void ArchiveExtraction::removeWorkFolder(const std::filesystem::path& folder)
{
    StaleStaging::removeTree(folder);
}

RecipeCapabilities ArchiveExtraction::recipeCapabilities() const
{
    return RecipeCapabilities::of({ RecipeCapabilities::fileTransform, RecipeCapabilities::headless });
}

std::string ArchiveExtraction::recipeSummary() const
{
    return engineString("Extract archive \u00B7 Safe paths \u00B7 Bounded expansion");
}

}
