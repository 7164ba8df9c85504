/*
 * Rewrites movies into the target container, copying what that container can carry and re-encoding
 * the rest. Pictures and sound are decided separately from the probed codecs, so a movie may have
 * its pictures copied while its sound is encoded. Items are handled one after another, and the
 * returned list follows their order. An exception from one item ends the run without a list.
 */
#include "KivoEngines/Media/VideoConversion.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoEngines/EngineText.h"
#include "KivoEngines/Media/MediaItemProgress.h"
#include "KivoEngines/Media/VideoToolSupport.h"

namespace kivo {

OperationDescriptor VideoConversion::descriptor() const
{
    return { "video.convert." + std::string(rawValue(format)), OperationKind::convert, displayName(format), std::nullopt, true, false, false,
        true, true };
}

bool VideoConversion::isAvailable(const FileItem& item) const
{
    const std::string extension = item.fileExtension();
    // With mov as the target, "mp4" passes, while "mov" fails as the target itself and "mkv" fails
    // as neither format.
    return !item.isKnownEmpty() && item.kind == FileKind::video && videoFormatFromRawValue(extension).has_value()
        && extension != rawValue(format);
}

std::vector<QUrl> VideoConversion::run(const OperationRequest& request, const ProgressFunction& progress)
{
    std::vector<QUrl> outputs;
    const std::size_t n = request.items.size();
    outputs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        CurrentTask::checkCancellation();
        const QUrl& url = request.items[i].url;
        const ToolVideoSource source = loadToolVideoSource(url);
        const char* muxer = videoMuxerName(format);
        MediaTranscodePlan plan;
        plan.sources = { source.file };
        plan.muxer = muxer;
        // Each stream is copied when the container can carry it, re-encoded otherwise.
        plan.video = muxerAcceptsCodec(muxer, source.videoTrack.codecID) ? MediaTranscodePlan::Streams::copy : MediaTranscodePlan::Streams::encode;
        plan.audio = MediaTranscodePlan::Streams::copy;
        // Sound is all or nothing, as the plan holds one setting for its tracks: a single
        // unsupported codec sends them all through the encoder.
        for (const auto& audio : source.info.streamsOf(MediaStreamType::audio))
            if (!muxerAcceptsCodec(muxer, audio.codecID))
                plan.audio = MediaTranscodePlan::Streams::encode;
        plan.audioBitRate = 256000;
        const QSizeF shown = toolVideoDisplaySize(source.videoTrack.transform, { source.videoTrack.width, source.videoTrack.height });
        // Without bounds nothing is scaled, but each side is rounded down to an even number, so
        // 1279x719 becomes 1278x718. Copied pictures are not affected.
        plan.renderSize = toolVideoRenderSize(shown, std::nullopt).toSize();
        plan.frameRate = source.videoTrack.nominalFrameRate;
        plan.keepOtherStreams = true;
        // No stream counts are required here, so a subtitle or data stream that the container does
        // not take is left out without failing the conversion.
        outputs.push_back(exportToolVideo(plan, url, std::string(rawValue(format)), std::nullopt, request.outputDirectory, {}, mediaItemProgress(progress, i, n)));
        // Gives the share of whole items finished: after the second of four items this is 0.5.
        if (progress)
            progress(static_cast<double>(i + 1) / static_cast<double>(n));
    }
    return outputs;
}

RecipeCapabilities VideoConversion::recipeCapabilities() const
{
    return RecipeCapabilities::of({ RecipeCapabilities::fileTransform, RecipeCapabilities::headless });
}

std::string VideoConversion::recipeSummary() const
{
    return engineText("Video to %@ \u00B7 Passthrough when supported, otherwise highest quality", { displayName(format) });
}

}
