/*
 * Shrinks sound files by transcoding each one into a staged M4A and placing that copy only when it
 * came out smaller than the source. The bit rate follows from a preset, taken from the operation's
 * own options if it has them and otherwise looked up in the preferences. runResult does the work
 * and run hands back just its outputs, while CompressedCopies gathers the placed copies and the
 * notes. The preset's raw strings link the saved options and the preference lookup, so changing
 * one affects both.
 */
#include "KivoEngines/Media/AudioCompress.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoCore/Jobs/OutputNamer.h"
#include "KivoEngines/Media/AudioFormat.h"
#include "KivoEngines/Media/CompressedCopies.h"
#include "KivoEngines/Media/CompressionPresetCoding.h"
#include "KivoEngines/Media/MediaItemProgress.h"
#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/EngineText.h"

#include <nlohmann/json.hpp>

namespace kivo {

std::string_view rawValue(AudioCompressionPreset preset)
{
    switch (preset) {
    case AudioCompressionPreset::high: return "high";
    case AudioCompressionPreset::medium: return "medium";
    case AudioCompressionPreset::small: return "small";
    }
    return "medium";
}

std::optional<AudioCompressionPreset> audioCompressionPresetFromRawValue(std::string_view raw)
{
    // The match is exact, case included: "high" is found, "High" gives nullopt.
    for (AudioCompressionPreset preset : allAudioCompressionPresets)
        if (raw == rawValue(preset))
            return preset;
    return std::nullopt;
}

std::int64_t bitRate(AudioCompressionPreset preset)
{
    switch (preset) {
    case AudioCompressionPreset::high: return 256000;
    case AudioCompressionPreset::medium: return 160000;
    case AudioCompressionPreset::small: return 96000;
    }
    return 160000;
}

std::string label(AudioCompressionPreset preset)
{
    // Indexed by the enumerator's value, so the names must stay in the enum's order.
    static constexpr const char* names[] = { "High", "Medium", "Small" };
    return engineString(names[static_cast<int>(preset)]) + " \u00B7 " + std::to_string(bitRate(preset) / 1000) + " kbps";
}

AudioCompressionPreset audioCompressionPreset(const KivoPreferences& preferences)
{
    // Lower-cased first because the lookup below compares exactly against lower-case raw values.
    const std::string raw = QString::fromLatin1(KivoPreferences::rawValue(preferences.compressPreset()).data()).toLower().toStdString();
    return audioCompressionPresetFromRawValue(raw).value_or(AudioCompressionPreset::medium);
}

void to_json(nlohmann::json& json, const AudioCompressionOptions& options)
{
    json = CompressionPresetCoding::encode(options.preset);
}

void from_json(const nlohmann::json& json, AudioCompressionOptions& options)
{
    // Throws when the key is absent or the value names no preset; unlike the preference lookup, it
    // does not fall back to medium.
    options.preset = CompressionPresetCoding::decode(json, allAudioCompressionPresets, "AudioCompressionPreset");
}

AudioCompressionPreset AudioCompress::effectivePreset() const
{
    // Fixed options win. Without them the preference is read again on each call, so an
    // unconfigured operation follows later changes.
    if (configuredOptions)
        return configuredOptions->preset;
    return audioCompressionPreset(preferences ? *preferences : KivoPreferences::shared());
}

OperationDescriptor AudioCompress::descriptor() const
{
    return { "audio.compress", OperationKind::tool, engineString("COMPRESS"), std::string("arrow.down.right.and.arrow.up.left"), true, true, false,
        true, true };
}

bool AudioCompress::isAvailable(const FileItem& item) const
{
    return !item.isKnownEmpty() && item.kind == FileKind::audio && readableAudioExtensions().contains(item.fileExtension());
}

JobResult AudioCompress::runResult(const OperationRequest& request, const ProgressFunction& progress)
{
    if (progress)
        progress(0);
    CompressedCopies copies;
    const std::size_t n = request.items.size();
    for (std::size_t i = 0; i < n; ++i) {
        const QUrl& url = request.items[i].url;
        const std::filesystem::path source = engineLocalPath(url);
        const EngineStagedOutput staged(url, { std::string("m4a"), std::string("compressed"), request.outputDirectory });
        audioTranscode(source, staged, AudioFormat::m4a, bitRate(effectivePreset()), mediaItemProgress(progress, i, n));
        // Stops a cancelled job before its copy is measured and placed.
        CurrentTask::checkCancellation();
        const std::uintmax_t sourceSize = std::filesystem::file_size(source);
        const std::uintmax_t writtenSize = std::filesystem::file_size(staged.path());
        // An equal size counts as no gain and an empty copy is not kept. For a source of 5000000
        // bytes, a copy of 4999999 is placed, while one of 5000000 only earns a note.
        if (writtenSize >= 1 && writtenSize < sourceSize)
            copies.keep(staged.place());
        else
            copies.noteAlreadyOptimized(url);
        // The item's whole share is reported even when its copy was not kept; after 2 of 4 items
        // this gives 0.5.
        if (progress)
            progress(static_cast<double>(i + 1) / static_cast<double>(n));
    }
    // The total is the number of items requested, so it can exceed the number of outputs.
    return std::move(copies).result(n);
}

std::vector<QUrl> AudioCompress::run(const OperationRequest& request, const ProgressFunction& progress)
{
    return runResult(request, progress).outputs;
}

std::vector<std::uint8_t> AudioCompress::encodeOptions() const
{
    // Stores the preset in effect at this moment, so an operation that was following the
    // preference is saved with a fixed choice.
    return RecipeOptionsCoding::encode(AudioCompressionOptions { effectivePreset() });
}

std::shared_ptr<FileOperation> AudioCompress::configured(const std::vector<std::uint8_t>& optionsData, std::int64_t version) const
{
    return RecipeOptionsCoding::configured(*this, optionsData, version);
}

std::shared_ptr<FileOperation> AudioCompress::configuredWith(const AudioCompressionOptions& options) const
{
    auto operation = std::make_shared<AudioCompress>(options);
    // Only the pointer is handed on, so the preferences object has to outlive the new operation
    // too.
    operation->preferences = preferences;
    return operation;
}

RecipeCapabilities AudioCompress::recipeCapabilities() const
{
    return RecipeCapabilities::of({ RecipeCapabilities::fileTransform, RecipeCapabilities::headless });
}

std::string AudioCompress::recipeSummary() const
{
    return engineText("Compress audio \u00B7 %@ \u00B7 M4A", { label(effectivePreset()) });
}

}
