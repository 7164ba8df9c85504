#pragma once

// Counts what a recorded movie really holds, read back from the file by
// ffmpeg's per-frame checksums: a recorder's own counters (and ffmpeg's "dup=")
// say what it meant to write, not what a viewer sees. A repeated picture is a
// frame identical to the one before it; on a screen that changes every frame it
// is a lost slot filled with the previous picture.

#include "bench/RecordingBenchSupport.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <algorithm>
#include <cmath>

#include <filesystem>
#include <optional>
#include <vector>

namespace kivo::recordingbench {

struct MovieFrames {
    long frames = 0;
    long repeats = 0;
    std::vector<long> repeated; // the frames (from 0) identical to the one before
    std::vector<double> times; // each frame's start, seconds after the first's
    double seconds = 0; // first frame's start to the last frame's end

    long distinct() const { return frames - repeats; }
    // The frame periods the movie spans at the given rate: what a recorder
    // that loses nothing fills with distinct pictures.
    long framePeriods(int fps) const { return static_cast<long>(seconds * fps + 0.5); }

    // The slots at the given rate the movie holds no frame for (the gaps
    // between its frames' times, as ffprobe reads them): those due in its
    // first `early` seconds, those due after, and the longest a picture stood.
    struct SlotGaps {
        long early = 0;
        long later = 0;
        double longestSeconds = 0;
    };
    SlotGaps slotGaps(int fps, double early) const
    {
        SlotGaps gaps;
        for (std::size_t j = 1; j < times.size(); ++j) {
            const double stood = times[j] - times[j - 1];
            gaps.longestSeconds = std::max(gaps.longestSeconds, stood);
            const long missing = std::lround(stood * fps) - 1;
            for (long k = 1; k <= missing; ++k)
                ++(times[j - 1] + static_cast<double>(k) / fps < early ? gaps.early : gaps.later);
        }
        if (!times.empty())
            gaps.longestSeconds = std::max(gaps.longestSeconds, seconds - times.back());
        return gaps;
    }
};

inline std::optional<MovieFrames> countMovieFrames(const std::filesystem::path& movie)
{
    QByteArray sums;
    if (!runTool(QStringLiteral("ffmpeg"),
            { QStringLiteral("-hide_banner"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), pathArgument(movie),
                QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-f"), QStringLiteral("framemd5"), QStringLiteral("-") },
            600'000, &sums))
        return std::nullopt;
    MovieFrames counted;
    double timeBase = 0;
    long long firstPts = 0, endPts = 0;
    QString previous;
    const QStringList lines = QString::fromUtf8(sums).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("#tb 0:"))) {
            const QStringList ratio = line.mid(6).trimmed().split(QLatin1Char('/'));
            if (ratio.size() == 2 && ratio[1].toDouble() > 0)
                timeBase = ratio[0].toDouble() / ratio[1].toDouble();
            continue;
        }
        if (line.startsWith(QLatin1Char('#')))
            continue;
        // stream, dts, pts, duration, size, md5
        const QStringList fields = line.split(QLatin1Char(','));
        if (fields.size() < 6)
            continue;
        const long long pts = fields[2].trimmed().toLongLong();
        const long long duration = fields[3].trimmed().toLongLong();
        if (counted.frames == 0)
            firstPts = pts;
        counted.times.push_back(static_cast<double>(pts - firstPts) * timeBase);
        endPts = std::max(endPts, pts + duration);
        const QString sum = fields[5].trimmed();
        if (counted.frames > 0 && sum == previous) {
            ++counted.repeats;
            counted.repeated.push_back(counted.frames);
        }
        previous = sum;
        ++counted.frames;
    }
    if (counted.frames == 0 || timeBase <= 0)
        return std::nullopt;
    counted.seconds = static_cast<double>(endPts - firstPts) * timeBase;
    return counted;
}

// The number each frame of the movie shows in the benchmark animation's strip
// of blocks (bits from the left, a light block a one; `blocks` of `size`
// pixels at the top left), read from the decoded pictures: one a frame.
inline std::optional<std::vector<long>> readFrameNumbers(const std::filesystem::path& movie, int blocks, int size)
{
    const int width = blocks * size;
    QByteArray pixels;
    if (!runTool(QStringLiteral("ffmpeg"),
            { QStringLiteral("-hide_banner"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), pathArgument(movie),
                QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-vf"),
                QStringLiteral("crop=%1:%2:0:0,format=gray").arg(width).arg(size), QStringLiteral("-fps_mode"), QStringLiteral("passthrough"),
                QStringLiteral("-f"), QStringLiteral("rawvideo"),
                QStringLiteral("-") },
            600'000, &pixels))
        return std::nullopt;
    const qsizetype picture = static_cast<qsizetype>(width) * size;
    std::vector<long> numbers;
    for (qsizetype at = 0; at + picture <= pixels.size(); at += picture) {
        long number = 0;
        for (int bit = 0; bit < blocks; ++bit) {
            const auto centre = static_cast<unsigned char>(pixels[at + (size / 2) * width + bit * size + size / 2]);
            if (centre >= 128)
                number |= 1L << bit;
        }
        numbers.push_back(number);
    }
    return numbers;
}

}
