/*
 * Copies each movie without its sound and has the result checked for lost pictures or subtitles.
 * The stream counts from the source's probe go along with the plan to exportToolVideo, which
 * compares them with the written file before placing it. Nothing falls back to encoding, so a
 * mismatch ends the run with an error.
 */
#include "KivoEngines/Media/VideoMute.h"

#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/Media/MediaItemProgress.h"
#include "KivoEngines/Media/VideoToolSupport.h"

namespace kivo {

OperationDescriptor VideoMute::descriptor() const
{
    return { "video.mute", OperationKind::tool, engineString("MUTE"), std::string("speaker.slash"), true, false, false, true, true };
}

bool VideoMute::isAvailable(const FileItem& item) const
{
    return videoToolAccepts(item);
}

std::vector<QUrl> VideoMute::run(const OperationRequest& request, const ProgressFunction& progress)
{
    std::vector<QUrl> outputs;
    const std::size_t n = request.items.size();
    outputs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const QUrl& url = request.items[i].url;
        const ToolVideoSource source = loadToolVideoSource(url);
        // Every picture and subtitle stream must reach the copy; data streams
        // (a movie's timecode) are written again from their tags by the container.
        std::map<MediaStreamType, int> kept;
        // One picture stream and two subtitle streams give counts of 1 and 2. A type the source
        // lacks gets no entry and is therefore not checked in the output.
        for (const auto& stream : source.info.streams)
            if (stream.type == MediaStreamType::video || stream.type == MediaStreamType::subtitle)
                ++kept[stream.type];
        // isAvailable admits only the extensions of the two known formats, so what is not "mp4"
        // here is a "mov" file and stays one.
        const bool mp4 = request.items[i].fileExtension() == "mp4";
        MediaTranscodePlan plan;
        plan.sources = { source.file };
        plan.muxer = mp4 ? "mp4" : "mov";
        plan.video = MediaTranscodePlan::Streams::copy;
        plan.audio = MediaTranscodePlan::Streams::drop;
        plan.keepOtherStreams = true;
        // A sound that outlasts the pictures keeps the copy as long as the source.
        plan.copiedPicturesLastUntil = source.duration;
        // exportToolVideo ends by reporting 1 for the item, so the loop needs no progress call of
        // its own.
        outputs.push_back(exportToolVideo(plan, url, mp4 ? "mp4" : "mov", std::string("muted"), request.outputDirectory, kept, mediaItemProgress(progress, i, n)));
    }
    return outputs;
}

RecipeCapabilities VideoMute::recipeCapabilities() const
{
    return RecipeCapabilities::of({ RecipeCapabilities::fileTransform, RecipeCapabilities::headless });
}

std::string VideoMute::recipeSummary() const
{
    return engineString("Mute video \u00B7 Remove all audio tracks");
}

}
