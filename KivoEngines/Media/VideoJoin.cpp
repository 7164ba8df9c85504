/*
 * Writes the selected movies end to end into one MP4, deciding once for the whole join whether
 * streams are copied or re-encoded. A first pass probes each source, gives its clip a start time
 * and feeds the shared geometry; the plan then lists the sources in that same order. Since this
 * pass is complete before the export starts, an unreadable source stops the run before output is
 * written.
 */
#include "KivoEngines/Media/VideoJoin.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/Media/JoinClip.h"
#include "KivoEngines/Media/VideoToolSupport.h"

#include <QtCore/QFileInfo>

#include <map>

namespace kivo {

OperationDescriptor VideoJoin::descriptor() const
{
    return { "video.join", OperationKind::tool, engineString("JOIN"), std::string("film.stack"), true, false, true, true, true };
}

bool VideoJoin::isAvailable(const FileItem& item) const
{
    return videoToolAccepts(item);
}

bool VideoJoin::canCopy(const std::vector<JoinClip>& clips)
{
    if (clips.empty())
        return false;
    std::map<std::size_t, std::vector<std::string>> trackFormats;
    for (const auto& clip : clips) {
        if (!clip.isCompatible(clips.front()))
            return false;
        for (std::size_t j = 0; j < clip.audioFormats.size(); ++j) {
            // try_emplace keeps the first format seen at track position j and later clips are held
            // to it. If the first clip is silent and the next two carry formats A and B on track
            // 0, A is recorded and B is refused, even though comparing with the first clip alone
            // might let both through.
            const auto [found, added] = trackFormats.try_emplace(j, clip.audioFormats[j]);
            if (!added && found->second != clip.audioFormats[j])
                return false;
        }
    }
    return true;
}

std::vector<QUrl> VideoJoin::run(const OperationRequest& request, const ProgressFunction& progress)
{
    CurrentTask::checkCancellation();
    if (request.items.empty())
        return {};
    std::vector<ToolVideoSource> sources;
    std::vector<JoinClip> clips;
    JoinGeometry geometry;
    double cursor = 0;
    for (const auto& item : request.items) {
        sources.push_back(loadToolVideoSource(item.url));
        // The cursor is the sum of the durations before this clip: clips of 4 and 6 seconds start
        // at 0 and 4.
        clips.push_back(JoinClip::make(sources.back(), cursor));
        geometry.add(clips.back());
        cursor += clips.back().duration;
    }

    MediaTranscodePlan plan;
    for (const auto& source : sources)
        plan.sources.push_back(source.file);
    plan.muxer = "mp4";
    // The early return for an empty request makes front() valid. Testing the first picture codec
    // stands for the rest, because canCopy has required them to be compatible with that clip.
    bool copyable = canCopy(clips) && muxerAcceptsCodec("mp4", sources.front().videoTrack.codecID);
    for (const auto& source : sources)
        for (const auto& audio : source.info.streamsOf(MediaStreamType::audio))
            copyable = copyable && muxerAcceptsCodec("mp4", audio.codecID);
    if (copyable) {
        plan.video = MediaTranscodePlan::Streams::copy;
        plan.audio = MediaTranscodePlan::Streams::copy;
    } else {
        // Pictures and sound switch together, so a mismatch in sound alone also re-encodes the
        // pictures.
        plan.video = MediaTranscodePlan::Streams::encode;
        plan.audio = MediaTranscodePlan::Streams::encode;
        plan.renderSize = geometry.renderSize().toSize();
        plan.frameRate = geometry.highestFrameRate;
        plan.audioBitRate = 256000;
    }

    const QUrl& first = request.items.front().url;
    // This path serves only for naming and need not exist: with /a/x.mov first among several items
    // it is /a/Joined.mp4. Export errors take their file name from it as well.
    const QUrl namingSource = request.items.size() == 1 ? first : QUrl::fromLocalFile(QFileInfo(first.toLocalFile()).absolutePath() + QStringLiteral("/Joined.mp4"));
    return { exportToolVideo(plan, namingSource, "mp4", std::nullopt, request.outputDirectory, {}, progress) };
}

RecipeCapabilities VideoJoin::recipeCapabilities() const
{
    return RecipeCapabilities::of({ RecipeCapabilities::fileTransform, RecipeCapabilities::headless });
}

std::string VideoJoin::recipeSummary() const
{
    return engineString("Join videos \u00B7 Selection order \u00B7 MP4");
}

}
