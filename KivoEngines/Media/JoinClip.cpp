/*
 * Describes clips to be joined and decides whether their streams match a reference clip, while
 * JoinGeometry accumulates the output size and rate for a re-encoded join.
 */
#include "KivoEngines/Media/JoinClip.h"

#include <cmath>

namespace kivo {

JoinClip JoinClip::make(const ToolVideoSource& source, double start)
{
    JoinClip clip;
    clip.size = { source.videoTrack.width, source.videoTrack.height };
    clip.transform = source.videoTrack.transform;
    clip.fps = source.videoTrack.nominalFrameRate;
    clip.formats = { source.videoTrack.formatDescription };
    // One entry per sound stream in file order, so a different count or order makes two clips'
    // sound formats unequal.
    for (const auto& audio : source.info.streamsOf(MediaStreamType::audio))
        clip.audioFormats.push_back({ audio.formatDescription });
    clip.start = start;
    clip.duration = source.duration;
    return clip;
}

bool JoinClip::isCompatible(const JoinClip& reference) const
{
    if (size != reference.size || transform != reference.transform)
        return false;
    // Written as a negated less-than so that a NaN rate is refused as well. Rates of 29.97 and 30
    // differ by 0.03 and do not match.
    if (!(std::fabs(fps - reference.fps) < 0.001f))
        return false;
    if (formats != reference.formats)
        return false;
    if (!audioFormats.empty() && !reference.audioFormats.empty() && audioFormats != reference.audioFormats)
        return false;
    return true;
}

void JoinGeometry::add(const JoinClip& clip)
{
    const QSizeF shown = clip.displaySize();
    // Each side grows on its own: clips shown at 1920x1080 and 1080x1920 give 1920x1920.
    largestWidth = std::max(largestWidth, shown.width());
    largestHeight = std::max(largestHeight, shown.height());
    highestFrameRate = std::max(highestFrameRate, clip.fps);
}

std::int64_t JoinGeometry::frameDurationTicks() const
{
    // 30 frames per second gives 2000 ticks and 29.97 rounds to 2002. The rate starts at 1 and
    // only grows, so the division is never by zero.
    return std::llround(60000.0 / static_cast<double>(highestFrameRate));
}

}
