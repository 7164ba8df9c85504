/*
 * Re-encodes images to make them smaller and turns the outcome into job results, recipe options
 * and workflow stages. For each item a work object writes one or two candidates to its own folder,
 * remembers the smallest, shrinks it if a byte target is still exceeded, and places it only when
 * it beats the source. The run gathers the placed files and a note for each file that missed its
 * target or gave no output. The same candidate list drives both the encoding and the output types
 * declared to recipes, so the two stay in step. Options are validated before they are run, stored
 * or adopted from stored data.
 */
#include "KivoEngines/Image/ImageCompress.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoCore/KivoPreferences.h"
#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/EngineWorkFolder.h"
#include "KivoEngines/Image/ImageEngineFiles.h"
#include "KivoEngines/Image/ImageEngineText.h"
#include "KivoEngines/Image/ImageToolError.h"
#include "KivoEngines/Image/ImageToolIO.h"
#include "KivoEngines/Image/ImageTypeChecks.h"
#include "Platform/NameInSentence.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kivo {

namespace fs = std::filesystem;
using CompressOptions = ImageCompressOptions;

namespace {

// Decides where a quality search makes sense. Formats not listed here are written once at the
// mode's quality, and in target mode only shrinking can bring them down further.
bool compressFormatIsLossy(ImageFormat format)
{
    return format == ImageFormat::jpeg || format == ImageFormat::heic || format == ImageFormat::webp || format == ImageFormat::avif;
}

// PDF and extensions that name no format (an SVG) count as PNG.
ImageFormat compressSourceFormat(std::string_view extension)
{
    auto format = imageFormatFromPathExtension(extension);
    return !format || *format == ImageFormat::pdf ? ImageFormat::png : *format;
}

// The source's own format comes first, and that order matters: a later candidate wins only by
// being strictly smaller, so a tie keeps the source's format. Sources other than PNG get a single
// candidate whatever the conversion says.
std::vector<ImageFormat> compressCandidates(ImageFormat source, CompressOptions::PNGConversion conversion)
{
    std::vector<ImageFormat> candidates { source };
    if (source == ImageFormat::png && conversion == CompressOptions::PNGConversion::jpegIfSmaller)
        candidates.push_back(ImageFormat::jpeg);
    if (source == ImageFormat::png && conversion == CompressOptions::PNGConversion::webpIfSmaller)
        candidates.push_back(ImageFormat::webp);
    return candidates;
}

// The image with its longer side brought down to `longest`, as the reader's
// bounded read makes it (truncated, never below one pixel).
QImage compressScaledCopy(const QImage& image, int longest)
{
    int longer = std::max(image.width(), image.height());
    if (longest >= longer)
        return image;
    // One factor serves both sides, so the proportions hold up to truncation: 4096 x 3000 with a
    // limit of 1024 gives 0.25 and 1024 x 750. A 5000 x 2 strip would truncate to a height of 0,
    // hence the floor of one pixel.
    double factor = double(longest) / longer;
    int width = std::max(int(factor * image.width()), 1);
    int height = std::max(int(factor * image.height()), 1);
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// `output` stays empty when no candidate was smaller than the source. `targetMet` can be false
// only in target mode, and it is independent of whether something was written.
struct CompressedFileOutcome {
    std::optional<QUrl> output;
    bool targetMet = true;
};

// One source file through the candidates, the quality search and the
// shrinking, in a private work folder inside the folder the output goes to
// (the candidates can be as large as the picture), which goes when this does.
// Candidates are named as the output would be, so that a full disk's message
// names that file.
class CompressionOfOneFile {
public:
    CompressionOfOneFile(const FileItem& item, const CompressOptions& options, const std::optional<QUrl>& outputDirectory)
        : m_item(item)
        , m_options(options)
        , m_outputDirectory(outputDirectory)
        , m_source(ImageEngineFiles::localPath(item.url))
        , m_work(item.url, naming(compressSourceFormat(item.fileExtension())))
    {
    }

    CompressedFileOutcome run()
    {
        const ImageFormat sourceFormat = compressSourceFormat(m_item.fileExtension());
        // The floor means 5 percent encodes at 0.1, the value the recipe summary shows as well. In
        // target mode the preset's quality is taken here, and it is used for candidates whose
        // format has no quality search.
        const double modeQuality = m_options.mode == CompressOptions::Mode::percent
            ? std::max(m_options.percent / 100, 0.1)
            : CompressOptions::encoderQuality(m_options.preset);
        const bool targetMode = m_options.mode == CompressOptions::Mode::targetSize;

        for (ImageFormat format : compressCandidates(sourceFormat, m_options.pngConversion)) {
            CurrentTask::checkCancellation();
            const fs::path candidate = m_work.newOutputFile(m_item.url, naming(format));
            const QImage& image = fullImage();
            double quality = modeQuality;
            if (targetMode && compressFormatIsLossy(format)) {
                quality = searchedQuality(format);
                CurrentTask::checkCancellation();
            }
            ImageToolIO::write(image, format, quality, candidate);
            consider(candidate, format);
        }
        // Runs only when even the smallest candidate is over the target, and goes on in that
        // candidate's format. If a JPEG beat the PNG, it is the JPEG that gets shrunk.
        if (targetMode && m_options.targetBytes < m_bestSize)
            shrinkTowardsTarget();

        CurrentTask::checkCancellation();
        const std::int64_t sourceSize = ImageEngineFiles::fileSize(m_source);
        CompressedFileOutcome result;
        // Judged on the best candidate, not on the source. With a target of 500,000, a source of
        // 300,000 and a best of 320,000 bytes, the target counts as met but nothing is placed,
        // which leads to the "Already optimized" note.
        result.targetMet = !targetMode || m_options.targetBytes >= m_bestSize;
        // An equal size is not enough. The winner still lies in the work folder, so it has to be
        // placed before this object goes.
        if (m_bestSize < sourceSize)
            result.output = OutputPlacer::place(engineFileUrl(m_best), m_item.url, naming(m_bestFormat));
        return result;
    }

private:
    OutputNamer::Naming naming(ImageFormat format) const
    {
        return { std::string(fileExtension(format)), std::string("compressed"), m_outputDirectory };
    }

    // Reads the source on first use and keeps it, so several candidates, the probe and the
    // shrinking share one decode. The returned reference is valid as long as this object.
    const QImage& fullImage()
    {
        if (m_full.isNull())
            m_full = ImageToolIO::read(m_source);
        return m_full;
    }

    void consider(const fs::path& file, ImageFormat format)
    {
        std::int64_t size = ImageEngineFiles::fileSize(file);
        // The empty path marks that there is no candidate yet; without that test the initial size
        // of 0 would beat every real file.
        if (m_best.empty() || size < m_bestSize) {
            m_best = file;
            m_bestSize = size;
            m_bestFormat = format;
        }
    }

    // The quality that brings a probe of at most 1,024 pixels a side under
    // the target scaled by the pixel ratio: seven halvings between 0.1 and 0.95.
    double searchedQuality(ImageFormat format)
    {
        const QImage& full = fullImage();
        const QImage probe = compressScaledCopy(full, 1024);
        // Assumes that the encoded size grows with the pixel count. A 4096 x 3072 picture has a
        // 1024 x 768 probe and a ratio of 16, so a target of 500,000 bytes becomes 31,250 for the
        // probe, and 26,562.5 after the margin. A picture that is its own probe has a ratio of 1
        // and needs no margin.
        const double ratio = double(full.width()) * full.height() / (double(probe.width()) * probe.height());
        const double safety = ratio > 1 ? 0.85 : 1.0;
        const double probeTarget = double(m_options.targetBytes) / ratio * safety;
        const std::string probeName = "probe." + std::string(fileExtension(format));
        CurrentTask::checkCancellation();
        // If the lowest quality is already too big, searching is pointless. The candidate is then
        // written at 0.1, and shrinking takes over if the real file is over the target too.
        if (double(ImageToolIO::encode(probe, format, 0.1, probeName).size()) > probeTarget)
            return 0.1;
        // Throughout the loop `low` is a quality whose probe fitted, while `high` is either the
        // untested upper end or one that was too big. The first try is 0.525; seven halvings
        // narrow the 0.85 span to less than 0.007.
        double low = 0.1;
        double high = 0.95;
        for (int step = 0; step < 7; ++step) {
            double middle = (low + high) * 0.5;
            CurrentTask::checkCancellation();
            if (double(ImageToolIO::encode(probe, format, middle, probeName).size()) <= probeTarget)
                low = middle;
            else
                high = middle;
        }
        // The lower bound is returned, not the last middle, because that one may have been too
        // big.
        return low;
    }

    // Smaller pictures at the lowest quality until the file fits or is one pixel.
    void shrinkTowardsTarget()
    {
        const QImage& full = fullImage();
        int width = full.width();
        int height = full.height();
        // Apart from the candidate of the same format, which stays the best until this is smaller.
        const fs::path resized = m_work.newFolder() / m_work.newOutputFile(m_item.url, naming(m_bestFormat)).filename();
        // The sides carry over from pass to pass, and a factor of at most 0.75 with truncation
        // lowers any side above one pixel, so the loop ends even when the target can't be reached.
        while (width > 1 || height > 1) {
            CurrentTask::checkCancellation();
            // File size goes roughly with the area, so the side scales with the square root, and
            // 0.9 leaves some room. From 2,000,000 to 500,000 bytes that is 0.5 x 0.9 = 0.45. From
            // 600,000 it would be about 0.82, which the cap turns into 0.75 so that a near miss
            // doesn't creep down in tiny steps.
            double scale = std::min(std::sqrt(double(m_options.targetBytes) / double(m_bestSize)) * 0.9, 0.75);
            width = std::max(int(scale * width), 1);
            height = std::max(int(scale * height), 1);
            // Each pass scales the full picture again instead of the previous result, so
            // resampling losses don't add up. The same file is overwritten, and its new size sets
            // the factor of the next pass.
            ImageToolIO::write(compressScaledCopy(full, std::max(width, height)), m_bestFormat, 0.1, resized);
            m_best = resized;
            m_bestSize = ImageEngineFiles::fileSize(resized);
            if (m_bestSize <= m_options.targetBytes)
                break;
        }
    }

    // The item, the options and the output directory are references to the caller's objects, which
    // have to outlive this one.
    const FileItem& m_item;
    const CompressOptions& m_options;
    const std::optional<QUrl>& m_outputDirectory;
    fs::path m_source;
    // Has to stay declared after `m_outputDirectory`: its initializer calls `naming`, which reads
    // that member, and members are initialized in order of declaration.
    EngineWorkFolder m_work;
    QImage m_full;
    fs::path m_best;
    std::int64_t m_bestSize = 0;
    ImageFormat m_bestFormat = ImageFormat::png;
};

// An empty text means there is nothing to tell: the target was met and a file was written. The
// other three combinations each have their own message.
std::string compressNote(bool targetMet, bool written, const std::string& name)
{
    if (targetMet && written)
        return {};
    if (targetMet)
        return engineTextWithValues("Already optimized: %@", { nameInSentence(name) });
    if (written)
        return engineTextWithValues("Saved smallest possible: %@", { nameInSentence(name) });
    return engineTextWithValues("Target not reachable: %@ (kept original)", { nameInSentence(name) });
}

// The shortest decimal that reads back as the same number: 65, 12.5.
std::string compressShortestNumber(double value)
{
    // Whole values go through an integer because the JSON library would print the double 65 as
    // 65.0. The limit of 1e15 keeps the conversion well within the range of 64 bits.
    return nlohmann::json(value == std::floor(value) && std::abs(value) < 1e15 ? nlohmann::json(std::int64_t(value)) : nlohmann::json(value)).dump();
}

void compressFileCopyNow(const fs::path& from, const fs::path& to)
{
    // With no copy option set, an existing destination makes this throw instead of being
    // overwritten. The modification time is then set to now, whatever the copy carried over.
    fs::copy_file(from, to, fs::copy_options::none);
    fs::last_write_time(to, fs::file_time_type::clock::now());
}

}

ImageCompressOptions ImageCompressOptions::defaults(const KivoPreferences& preferences)
{
    CompressOptions options;
    switch (preferences.compressPreset()) {
    case KivoPreferences::CompressPreset::high: options.preset = Preset::high; break;
    case KivoPreferences::CompressPreset::medium: options.preset = Preset::medium; break;
    case KivoPreferences::CompressPreset::small: options.preset = Preset::small; break;
    }
    return options;
}

// These texts are what the options are stored as, so changing one makes options saved earlier
// unreadable.
std::string_view ImageCompressOptions::rawValue(Mode mode)
{
    switch (mode) {
    case Mode::preset: return "preset";
    case Mode::percent: return "percent";
    case Mode::targetSize: return "targetSize";
    }
    return {};
}

std::string_view ImageCompressOptions::rawValue(Preset preset)
{
    switch (preset) {
    case Preset::high: return "High";
    case Preset::medium: return "Medium";
    case Preset::small: return "Small";
    }
    return {};
}

// Besides being stored, these texts and those of the presets are the keys their labels are looked
// up by, so a change here also needs a matching string entry.
std::string_view ImageCompressOptions::rawValue(PNGConversion conversion)
{
    switch (conversion) {
    case PNGConversion::keepPNG: return "Keep PNG (lossless)";
    case PNGConversion::jpegIfSmaller: return "JPG if smaller";
    case PNGConversion::webpIfSmaller: return "WebP if smaller";
    }
    return {};
}

// Searches the texts of the other direction, so the two can't disagree. The match is exact,
// including case. A new mode has to be added to this list too, or it could be written but not read
// back; the same goes for the two lookups below.
std::optional<ImageCompressOptions::Mode> ImageCompressOptions::modeFromRawValue(std::string_view raw)
{
    for (Mode mode : { Mode::preset, Mode::percent, Mode::targetSize })
        if (rawValue(mode) == raw)
            return mode;
    return std::nullopt;
}

std::optional<ImageCompressOptions::Preset> ImageCompressOptions::presetFromRawValue(std::string_view raw)
{
    for (Preset preset : { Preset::high, Preset::medium, Preset::small })
        if (rawValue(preset) == raw)
            return preset;
    return std::nullopt;
}

std::optional<ImageCompressOptions::PNGConversion> ImageCompressOptions::pngConversionFromRawValue(std::string_view raw)
{
    for (PNGConversion conversion : { PNGConversion::keepPNG, PNGConversion::jpegIfSmaller, PNGConversion::webpIfSmaller })
        if (rawValue(conversion) == raw)
            return conversion;
    return std::nullopt;
}

// The modes have label keys of their own, since their stored texts are plain identifiers.
std::string ImageCompressOptions::label(Mode mode)
{
    switch (mode) {
    case Mode::preset: return engineString("Preset");
    case Mode::percent: return engineString("Percent");
    case Mode::targetSize: return engineString("Target size");
    }
    return {};
}

std::string ImageCompressOptions::label(Preset preset)
{
    return engineString(rawValue(preset));
}

std::string ImageCompressOptions::label(PNGConversion conversion)
{
    return engineString(rawValue(conversion));
}

// Has to agree with `shownPercent`, which gives the same settings as whole numbers for display:
// 0.65 here is 65 there.
double ImageCompressOptions::encoderQuality(Preset preset)
{
    switch (preset) {
    case Preset::high: return 0.85;
    case Preset::medium: return 0.65;
    case Preset::small: return 0.4;
    }
    return 0.65;
}

int ImageCompressOptions::shownPercent(Preset preset)
{
    switch (preset) {
    case Preset::high: return 85;
    case Preset::medium: return 65;
    case Preset::small: return 40;
    }
    return 65;
}

void to_json(nlohmann::json& json, const ImageCompressOptions& options)
{
    json = nlohmann::json::object();
    json["mode"] = CompressOptions::rawValue(options.mode);
    json["preset"] = CompressOptions::rawValue(options.preset);
    // Parsing the shortest text back gives a JSON integer for a whole percent and a fraction only
    // where there is one, such as 12.5.
    json["percent"] = nlohmann::json::parse(compressShortestNumber(options.percent));
    json["targetBytes"] = options.targetBytes;
    json["pngConversion"] = CompressOptions::rawValue(options.pngConversion);
}

void from_json(const nlohmann::json& json, ImageCompressOptions& options)
{
    // Turns a stored text into its enumeration value. A missing key throws from `at`, an unknown
    // text throws the error below, so there is no silent fallback to a default.
    auto enumeration = [&](const char* key, auto fromRaw) {
        auto value = fromRaw(json.at(key).template get<std::string>());
        if (!value)
            throw std::invalid_argument(std::string("The value of \"") + key + "\" is not one of its choices.");
        return *value;
    };
    options.mode = enumeration("mode", CompressOptions::modeFromRawValue);
    options.preset = enumeration("preset", CompressOptions::presetFromRawValue);
    options.pngConversion = enumeration("pngConversion", CompressOptions::pngConversionFromRawValue);
    // Ranges are not checked here; `configured` does that with `validate` after decoding.
    options.percent = json.at("percent").get<double>();
    options.targetBytes = json.at("targetBytes").get<std::int64_t>();
}

ImageCompress::ImageCompress(std::optional<ImageCompressOptions> options)
    : m_options(std::move(options))
{
}

// Without configured options the preferences are read anew at each call, so two calls can differ.
// A run therefore resolves once and uses that copy for all its items.
ImageCompressOptions ImageCompress::resolvedOptions() const
{
    return m_options ? *m_options : CompressOptions::defaults(KivoPreferences::shared());
}

void ImageCompress::validate(const ImageCompressOptions& options)
{
    // Both numbers are checked whatever the mode, so a target of 0 bytes is refused even when a
    // preset is in use.
    if (!(std::isfinite(options.percent) && options.percent >= 1 && options.percent <= 100 && options.targetBytes >= 1))
        throw RecipeError::invalidOptions("image.compress", engineString(invalidOptionsText));
}

OperationDescriptor ImageCompress::descriptor() const
{
    return { "image.compress", OperationKind::tool, engineString("COMPRESS"), "arrow.down.right.and.arrow.up.left",
        true, true, false, true, true };
}

bool ImageCompress::isAvailable(const FileItem& item) const
{
    return ImageTypeChecks::isRewritableImage(item, ImageTypeChecks::writableTypeIdentifiers());
}

std::vector<QUrl> ImageCompress::run(const OperationRequest& request, const ProgressFunction& progress)
{
    return runResult(request, progress).outputs;
}

JobResult ImageCompress::runResult(const OperationRequest& request, const ProgressFunction& progress)
{
    const CompressOptions options = resolvedOptions();
    try {
        // `validate` speaks in recipe errors; a direct run reports the same text as an image tool
        // error instead.
        validate(options);
    } catch (const RecipeError&) {
        throw ImageToolError::invalidOptions(invalidOptionsText);
    }
    std::vector<QUrl> outputs;
    std::string notes;
    const std::size_t count = request.items.size();
    for (std::size_t i = 0; i < count; ++i) {
        CurrentTask::checkCancellation();
        const FileItem& item = request.items[i];
        // The temporary lives only for this statement, so one item's work folder and decoded
        // picture are gone before the next item starts. An exception from here ends the whole run,
        // as nothing in this loop catches it.
        CompressedFileOutcome compressed = CompressionOfOneFile(item, options, request.outputDirectory).run();
        if (compressed.output)
            outputs.push_back(*compressed.output);
        std::string note = compressNote(compressed.targetMet, compressed.output.has_value(), ImageEngineFiles::fileName(item.url));
        if (!note.empty())
            notes += (notes.empty() ? "" : "\n") + note;
        // Counts finished items, so four files report 0.25, 0.5, 0.75 and 1. The callback may be
        // empty.
        if (progress)
            progress(double(i + 1) / double(count));
    }
    JobResult::Fields fields;
    fields.outputs = outputs;
    fields.total = int(count);
    if (!notes.empty())
        fields.message = notes;
    // Reaching this point means no item threw. Files kept as they were count as successful too, so
    // this number can be higher than that of the outputs.
    fields.successfulItemCount = int(count);
    return JobResult::make(std::move(fields));
}

std::vector<std::uint8_t> ImageCompress::encodeOptions() const
{
    // Resolving first writes the current preference defaults into the recipe, so later changes to
    // the preferences don't alter it.
    CompressOptions options = resolvedOptions();
    validate(options);
    return RecipeOptionsCoding::encode(options);
}

// Stored data passes the same range check as a run. This object stays as it is; the decoded
// options go into a new one.
std::shared_ptr<FileOperation> ImageCompress::configured(const std::vector<std::uint8_t>& optionsData, std::int64_t version) const
{
    auto options = RecipeOptionsCoding::decode<CompressOptions>(optionsData, version, "image.compress");
    validate(options);
    return std::make_shared<ImageCompress>(options);
}

RecipeCapabilities ImageCompress::recipeCapabilities() const
{
    return RecipeCapabilities::fileTransform | RecipeCapabilities::headless | RecipeCapabilities::chainable;
}

std::string ImageCompress::recipeSummary() const
{
    const CompressOptions options = resolvedOptions();
    std::string optionText;
    switch (options.mode) {
    case CompressOptions::Mode::preset:
        optionText = CompressOptions::label(options.preset) + " \u00b7 " + std::to_string(CompressOptions::shownPercent(options.preset)) + "%";
        break;
    case CompressOptions::Mode::percent:
        // Shows the quality really used: 5 percent appears as 10, matching the floor applied when
        // encoding.
        optionText = engineTextWithValues("%@% effective", { compressShortestNumber(std::max(options.percent, 10.0)) });
        break;
    case CompressOptions::Mode::targetSize:
        optionText = engineTextWithValues("\u2264 %@ bytes \u00b7 %@% starting quality",
            { std::to_string(options.targetBytes), std::to_string(CompressOptions::shownPercent(options.preset)) });
        break;
    }
    return engineTextWithValues("Compress \u00b7 %@ \u00b7 %@", { optionText, CompressOptions::label(options.pngConversion) });
}

// Lists every format that might win, since the choice depends on sizes known only after encoding.
// An extension that names no format is declared as PNG, just as the run treats it.
std::vector<RecipeOutputType> ImageCompress::recipeOutputs(const RecipeInputDescriptor& input) const
{
    const ImageFormat format = compressSourceFormat(input.fileExtension);
    std::vector<RecipeOutputType> outputs;
    for (ImageFormat candidate : compressCandidates(format, resolvedOptions().pngConversion))
        outputs.push_back(RecipeOutputType::file(FileKind::image, std::string(fileExtension(candidate))));
    return outputs;
}

std::vector<RecipeOutputType> ImageCompress::workflowStageOutputs(const RecipeInputDescriptor& input, bool) const
{
    std::vector<RecipeOutputType> outputs = recipeOutputs(input);
    // A stage may pass on an unchanged copy of its input, so the input's own type has to be
    // declared as well. An SVG gives PNG plus SVG; a type already listed is not added twice.
    RecipeOutputType own = RecipeOutputType::file(input.kind, input.fileExtension);
    if (std::find(outputs.begin(), outputs.end(), own) == outputs.end())
        outputs.push_back(own);
    return outputs;
}

std::shared_ptr<FileOperation> ImageCompress::configuredWith(const ImageCompressOptions& options) const
{
    return std::make_shared<ImageCompress>(options);
}

JobResult ImageCompress::runWorkflowStage(const OperationRequest& request, bool, const ProgressFunction& progress)
{
    JobResult result = runResult(request, progress);
    if (!result.outputs.empty() || !result.failures.empty() || result.cancelled || request.items.size() != 1 || !request.outputDirectory)
        return result;
    // A chain goes on with the file compression kept, under a name of its own.
    CurrentTask::checkCancellation();
    const FileItem& item = request.items.front();
    std::string name = "optimized";
    // Keeping the extension makes the copy match the input type that `workflowStageOutputs`
    // declares.
    if (std::string extension = item.fileExtension(); !extension.empty())
        name += "." + extension;
    const fs::path copy = ImageEngineFiles::localPath(*request.outputDirectory) / name;
    compressFileCopyNow(ImageEngineFiles::localPath(item.url), copy);
    JobResult::Fields fields;
    fields.outputs = { QUrl::fromLocalFile(QFile::decodeName(copy.c_str())) };
    fields.total = 1;
    // The note of the first result is carried over, so the user still learns why the file was
    // kept.
    fields.message = result.message;
    fields.successfulItemCount = 1;
    return JobResult::make(std::move(fields));
}

}
