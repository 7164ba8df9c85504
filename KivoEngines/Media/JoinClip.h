#pragma once

#include "KivoEngines/Media/VideoToolSupport.h"

#include <QtCore/QSizeF>
#include <QtGui/QTransform>

#include <string>
#include <vector>

namespace kivo {

// One joined source: its first picture stream's stored size, turn, frame
// rate and format, the formats of its sound streams, and its place on the
// joined timeline (seconds).
struct JoinClip {
    QSizeF size;
    QTransform transform;
    float fps = 0;
    std::vector<std::string> formats;
    std::vector<std::vector<std::string>> audioFormats;
    double start = 0;
    double duration = 0;

    static JoinClip make(const ToolVideoSource& source, double start);

    // Copying the streams end to end needs the reference's stored size, turn,
    // frame rate (within 0.001) and picture format; sound formats are compared
    // only when both clips have sound.
    bool isCompatible(const JoinClip& reference) const;
    QSizeF displaySize() const { return toolVideoDisplaySize(transform, size); }
};

// The output of a re-encoded join: the largest shown size so far (even, at
// least 2 a side) and the highest frame rate (never below 1).
struct JoinGeometry {
    double largestWidth = 0;
    double largestHeight = 0;
    float highestFrameRate = 1.0f;

    void add(const JoinClip& clip);
    QSizeF renderSize() const { return toolVideoRenderSize({ largestWidth, largestHeight }, std::nullopt); }
    // 1 / rate in units of 1/60000 s.
    std::int64_t frameDurationTicks() const;
};

}
