/*
 * Offers metadata removal as a batch file operation. run handles the items one by one: it opens a
 * staged output for the item, has clean write the stripped copy to the stage's path, and then
 * places it and collects the resulting URL. clean chooses the stripping by the item's kind. An
 * exception ends the whole run, so later items are not started and no list is returned.
 */
#include "KivoEngines/Metadata/MetadataRemoval.h"

#include "KivoCore/FileKind.h"
#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoCore/Jobs/OutputNamer.h"
#include "KivoEngines/EngineStagedOutput.h"
#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/Image/ImageFileStaging.h"
#include "KivoEngines/Metadata/ImageMetadataStripping.h"
#include "KivoEngines/Metadata/MetadataError.h"
#include "KivoEngines/Metadata/MetadataReader.h"
#include "KivoEngines/Metadata/PdfMetadataStripping.h"
#include "KivoEngines/Metadata/VideoMetadataRemux.h"
#include "Platform/RegularFile.h"

#include <QtCore/QFile>

#include <set>

namespace kivo {

namespace {

std::string metadataRemovalBytes(const std::filesystem::path& path, const std::string& name)
{
    // Uses the same size limit as the metadata reader, and reports standard exceptions from
    // reading as unreadable.
    try {
        auto bytes = readRegularFile(path, MetadataReader::maximumFileBytes);
        return std::string(bytes.begin(), bytes.end());
    } catch (const std::exception&) {
        throw MetadataError::unreadable(name);
    }
}

}

void to_json(nlohmann::json& json, const MetadataRemovalOptions&)
{
    // There are no options to store; an explicit empty object is written, since a default json
    // value would be null.
    json = nlohmann::json::object();
}

void from_json(const nlohmann::json&, MetadataRemovalOptions&) { }

OperationDescriptor MetadataRemoval::descriptor() const
{
    OperationDescriptor descriptor;
    descriptor.id = identifier;
    descriptor.kind = OperationKind::tool;
    descriptor.title = engineString("METADATA");
    descriptor.systemImage = "info.circle";
    descriptor.supportsBatch = true;
    descriptor.requiresEditor = true;
    descriptor.combinesItems = false;
    descriptor.supportsCancellation = true;
    descriptor.producesFiles = true;
    return descriptor;
}

RecipeCapabilities MetadataRemoval::recipeCapabilities() const
{
    return RecipeCapabilities::of({ RecipeCapabilities::fileTransform, RecipeCapabilities::headless, RecipeCapabilities::chainable });
}

std::string MetadataRemoval::recipeSummary() const
{
    return engineString("Strip descriptive metadata · Preserve presentation");
}

std::shared_ptr<FileOperation> MetadataRemoval::configuredWith(const MetadataRemovalOptions&) const
{
    // The options carry nothing, so a new instance is already fully configured.
    return std::make_shared<MetadataRemoval>();
}

std::shared_ptr<FileOperation> MetadataRemoval::copy() const
{
    return std::make_shared<MetadataRemoval>();
}

bool MetadataRemoval::accepts(const FileItem& item)
{
    static const std::set<std::string, std::less<>> videos = { "mov", "mp4", "m4v" };
    static const std::set<std::string, std::less<>> images = { "jpg", "jpeg", "png", "heic", "heif", "tif", "tiff", "gif" };
    if (item.isKnownEmpty())
        return false;
    // A PDF is accepted by its kind alone. Videos and images must also have a listed extension, so
    // a video ending in "mkv" is refused.
    const std::string extension = item.fileExtension();
    switch (item.kind) {
    case FileKind::pdf:
        return true;
    case FileKind::video:
        return videos.count(extension) > 0;
    case FileKind::image:
        // AVIF is rewritten by exiftool, so it is offered only where exiftool runs.
        if (extension == "avif")
            return exiftoolAvailable();
        return images.count(extension) > 0;
    default:
        return false;
    }
}

void MetadataRemoval::clean(const FileItem& item, const std::filesystem::path& temporary, const ProgressFunction& progress) const
{
    // encodeName gives the path in the encoding the file system uses; the name beside it serves
    // for error messages.
    const std::filesystem::path source = QFile::encodeName(item.url.toLocalFile()).toStdString();
    const std::string name = lastPathComponent(item.url).toStdString();
    if (!item.url.isLocalFile())
        throw MetadataError::unreadable(name);
    switch (item.kind) {
    case FileKind::image:
        // The stripped bytes are complete before writing begins, so a failure to strip leaves
        // nothing written at the temporary path.
        writeImageFileAtomically(temporary, stripImageMetadata(metadataRemovalBytes(source, name), name));
        return;
    case FileKind::pdf:
        writeImageFileAtomically(temporary, stripPdfMetadata(metadataRemovalBytes(source, name), name));
        return;
    case FileKind::video:
        // Works from path to path instead of in memory, and is the only kind given the progress
        // function.
        removeVideoMetadata(source, temporary, name, progress);
        return;
    default:
        throw MetadataError::unreadable(name);
    }
}

std::vector<QUrl> MetadataRemoval::run(const OperationRequest& request, const ProgressFunction& progress)
{
    auto report = [&](double fraction) {
        // The progress function may be empty, and calling an empty std::function throws.
        if (progress)
            progress(fraction);
    };
    // Zero when there are no items, but then the loop that divides by it does not run.
    const double count = double(request.items.size());
    std::vector<QUrl> outputs;
    for (std::size_t i = 0; i < request.items.size(); ++i) {
        const FileItem& item = request.items[i];
        CurrentTask::checkCancellation();
        report(double(i) / count);
        OutputNamer::Naming naming;
        naming.suffix = outputTag;
        naming.folder = request.outputDirectory;
        // A stage needs a folder on disk to go in.
        if (!item.url.isLocalFile())
            throw MetadataError::unreadable(lastPathComponent(item.url).toStdString());
        const EngineStagedOutput staged(item.url, naming);
        // Maps an item's own progress onto its share of the batch: half of the second of four
        // items gives (1 + 0.5) / 4 = 0.375.
        clean(item, staged.path(), [&](double part) { report((double(i) + part) / count); });
        // Checked again after the long step, so that a task cancelled meanwhile does not place its
        // output.
        CurrentTask::checkCancellation();
        outputs.push_back(staged.place());
        report(double(i + 1) / count);
    }
    return outputs;
}

}
