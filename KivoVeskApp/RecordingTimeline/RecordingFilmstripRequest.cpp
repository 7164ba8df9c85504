/*
 * Builds the values the filmstrip loads by: a request with a usable duration and tile count, the
 * source time each tile shows, and the text key its picture is cached under.
 */
#include "KivoVeskApp/RecordingTimeline/RecordingFilmstripRequest.h"

#include "KivoVesk/VideoEdit/VideoEditList.h"

#include <QtCore/QUrl>

#include <algorithm>
#include <cmath>

namespace kivo {

RecordingFilmstripRequest RecordingFilmstripRequest::make(const std::filesystem::path& file, double duration, int count)
{
    return { file, std::isfinite(duration) && duration > 0 ? duration : 0, std::max(count, 1) };
}

size_t qHash(const RecordingFilmstripRequest& request, size_t seed)
{
    return qHashMulti(seed, QString::fromStdString(request.file.string()), request.duration, request.count);
}

MediaTime filmstripTime(int index, int count, const VideoEditList& edit)
{
    const VideoSourceInfo& source = edit.source();
    const double duration = source.duration.isNumeric() ? source.duration.seconds() : 0;
    // Ten tiles over 20 seconds put tile 0 at 0.5 * 20 / 10 = 1 s and tile 9 at 19 s.
    const MediaTime middle = MediaTime::fromSeconds((index + 0.5) * duration / std::max(count, 1), 600000);
    const MediaTime clamped = edit.clampedSourceTime(middle);
    // Zero is the floor in case the source is shorter than its own frame duration.
    const MediaTime lastFrameStart = maxTime(MediaTime::zero(), source.duration - source.frameDuration);
    return minTime(clamped, lastFrameStart);
}

QString filmstripCacheKey(const std::filesystem::path& file, const MediaTime& time)
{
    // Value and timescale are written unreduced, so 1/2 and 2/4 are separate entries.
    return QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded) + QStringLiteral("|")
        + QString::number(time.value) + QStringLiteral("/") + QString::number(time.timescale) + QStringLiteral("|256x144");
}

}
