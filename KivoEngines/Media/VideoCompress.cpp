/*
 * Re-encodes each selected movie to HEVC in an MP4 whose size is bounded by the chosen preset, and
 * keeps a copy only when it takes fewer bytes than its source. The preset is the one option, and
 * it drives the bounding box, the stored form and the summary alike. For each item the run probes
 * the source, fills a transcode plan, writes it to a staged file and then either places that file
 * or notes the source as already optimized. An error or cancellation leaves the loop as an
 * exception, so no result is returned then.
 */
#include "KivoEngines/Media/VideoCompress.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoCore/Jobs/OutputNamer.h"
#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/EngineText.h"
#include "KivoEngines/Media/CompressedCopies.h"
#include "KivoEngines/Media/CompressionPresetCoding.h"
#include "KivoEngines/Media/VideoToolError.h"
#include "KivoEngines/Media/MediaItemProgress.h"
#include "KivoEngines/Media/VideoToolSupport.h"

#include <nlohmann/json.hpp>

namespace kivo {

std::string_view rawValue(VideoCompressionPreset preset)
{
    switch (preset) {
    case VideoCompressionPreset::p1080: return "p1080";
    case VideoCompressionPreset::p720: return "p720";
    case VideoCompressionPreset::p480: return "p480";
    case VideoCompressionPreset::sameResolution: return "sameResolution";
    }
    return "p1080";
}

// Searches by comparing with rawValue, so the two directions cannot drift apart. The match is
// exact: "p720" is found, while the label text "720p" gives nothing.
std::optional<VideoCompressionPreset> videoCompressionPresetFromRawValue(std::string_view raw)
{
    for (VideoCompressionPreset preset : allVideoCompressionPresets)
        if (raw == rawValue(preset))
            return preset;
    return std::nullopt;
}

std::string label(VideoCompressionPreset preset)
{
    switch (preset) {
    case VideoCompressionPreset::p1080: return "1080p";
    case VideoCompressionPreset::p720: return "720p";
    case VideoCompressionPreset::p480: return "480p";
    case VideoCompressionPreset::sameResolution: return engineString("Same resolution smaller");
    }
    return {};
}

std::optional<QSizeF> boundingBox(VideoCompressionPreset preset)
{
    switch (preset) {
    case VideoCompressionPreset::p1080: return QSizeF(1920, 1080);
    case VideoCompressionPreset::p720: return QSizeF(1280, 720);
    // This box is 4:3, so a wide picture is limited by its width: 1920x1080 scales by
    // min(640/1920, 480/1080) = 1/3 and comes out at 640x360.
    case VideoCompressionPreset::p480: return QSizeF(640, 480);
    case VideoCompressionPreset::sameResolution: return std::nullopt;
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, const VideoCompressionOptions& options)
{
    json = CompressionPresetCoding::encode(options.preset);
}

void from_json(const nlohmann::json& json, VideoCompressionOptions& options)
{
    options.preset = CompressionPresetCoding::decode(json, allVideoCompressionPresets, "VideoCompressionPreset");
}

OperationDescriptor VideoCompress::descriptor() const
{
    return { "video.compress", OperationKind::tool, engineString("COMPRESS"), std::string("arrow.down.right.and.arrow.up.left"), true, true, false,
        true, true };
}

bool VideoCompress::isAvailable(const FileItem& item) const
{
    return videoToolAccepts(item);
}

// The boxes are landscape, so one is turned on its side for a picture taller than wide. With p720,
// a shown size of 1080x1920 meets a 720x1280 box and scales by 2/3 to 720x1280; against the
// unturned box it would shrink to 404x720. A square picture keeps the landscape box, and
// sameResolution has none, so its sides are only rounded down to even numbers.
QSizeF VideoCompress::renderSize(VideoCompressionPreset preset, QSizeF shownSize)
{
    std::optional<QSizeF> box = boundingBox(preset);
    if (box && shownSize.width() < shownSize.height())
        box = box->transposed();
    return toolVideoRenderSize(shownSize, box);
}

JobResult VideoCompress::runResult(const OperationRequest& request, const ProgressFunction& progress)
{
    CompressedCopies copies;
    const std::size_t n = request.items.size();
    for (std::size_t i = 0; i < n; ++i) {
        const QUrl& url = request.items[i].url;
        const ToolVideoSource source = loadToolVideoSource(url);
        // The preset must be applied to the picture as shown, not as stored: a 1920x1080 track
        // with a quarter turn counts as 1080x1920 and gets the upright box.
        const QSizeF shown = toolVideoDisplaySize(source.videoTrack.transform, { source.videoTrack.width, source.videoTrack.height });

        MediaTranscodePlan plan;
        plan.sources = { source.file };
        plan.muxer = "mp4";
        plan.video = MediaTranscodePlan::Streams::encode;
        plan.videoEncoder = "libx265";
        plan.videoQuality = 28;
        plan.renderSize = renderSize(options.preset, shown).toSize();
        // Keeps the plan's rate at 1 or more, even when the track reports 0.
        plan.frameRate = std::max(1.0f, source.videoTrack.nominalFrameRate);
        plan.audio = MediaTranscodePlan::Streams::copy;
        // The plan has a single setting for all sound tracks, so one track that MP4 cannot carry
        // causes the others to be re-encoded too.
        for (const auto& audio : source.info.streamsOf(MediaStreamType::audio))
            if (!muxerAcceptsCodec("mp4", audio.codecID))
                plan.audio = MediaTranscodePlan::Streams::encode;
        // Matters only when the loop above has switched the sound to encoding; copied sound keeps
        // its own rate.
        plan.audioBitRate = 160000;

        const EngineStagedOutput staged(url, { std::string("mp4"), std::string("compressed"), request.outputDirectory });
        const ProgressFunction itemProgress = mediaItemProgress(progress, i, n);
        // The empty map asks for no stream counts, so writeToolVideo does not probe the output
        // again. Placing is left to this loop, because the decision needs the finished file's
        // size.
        writeToolVideo(std::move(plan), url, staged, {}, itemProgress);
        CurrentTask::checkCancellation();
        // A tie counts as no gain: for a source of 1000 bytes the copy must have 999 or fewer to
        // be placed.
        if (std::filesystem::file_size(staged.path()) >= std::filesystem::file_size(engineLocalPath(url)))
            copies.noteAlreadyOptimized(url);
        else
            copies.keep(staged.place());
        // writeToolVideo passes on only what the transcoder reports, so the item is brought to 1
        // here, whether or not its copy was kept.
        if (itemProgress)
            itemProgress(1);
    }
    return std::move(copies).result(n);
}

// Does the same work as runResult but drops the message, so a caller does not learn from here
// which sources were already optimized.
std::vector<QUrl> VideoCompress::run(const OperationRequest& request, const ProgressFunction& progress)
{
    return runResult(request, progress).outputs;
}

std::vector<std::uint8_t> VideoCompress::encodeOptions() const
{
    return RecipeOptionsCoding::encode(options);
}

std::shared_ptr<FileOperation> VideoCompress::configured(const std::vector<std::uint8_t>& optionsData, std::int64_t version) const
{
    return RecipeOptionsCoding::configured(*this, optionsData, version);
}

std::shared_ptr<FileOperation> VideoCompress::configuredWith(const VideoCompressionOptions& newOptions) const
{
    return std::make_shared<VideoCompress>(newOptions);
}

RecipeCapabilities VideoCompress::recipeCapabilities() const
{
    return RecipeCapabilities::of({ RecipeCapabilities::fileTransform, RecipeCapabilities::headless });
}

std::string VideoCompress::recipeSummary() const
{
    return engineText("Compress video \u00B7 %@ \u00B7 MP4", { label(options.preset) });
}

}
