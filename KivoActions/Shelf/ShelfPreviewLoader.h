#pragma once

#include "KivoCore/FileItem.h"

#include <QtGui/QImage>

#include <functional>
#include <optional>
#include <string>

namespace kivo {

// The picture and the one metadata line of a shelf file ("PNG image · 12 kB",
// "PDF document · 3 pages · 48 kB", "MPEG-4 video · 1:15 · 2 MB"). Runs off
// the main thread; never fails, every failure only leaves a part out.
class ShelfPreviewLoader {
public:
    struct Preview {
        std::optional<QImage> thumbnail;
        std::string line;
    };
    // Where pictures, page counts and durations come from; each may answer none.
    struct Sources {
        std::function<std::optional<QImage>(const QUrl& file, int pixelSize)> thumbnail;
        std::function<std::optional<int>(const QUrl& pdf)> pageCount;
        std::function<std::optional<double>(const QUrl& movie)> movieDuration;
    };

    static constexpr int thumbnailPixelSize = 116;

    // Images through the family's image reader; PDFs and movies answer none
    // until the host installs readers for them.
    static Sources defaultSources();
    static Preview load(const FileItem& item, const Sources& sources);
    // "1:15" for 75 seconds, "180:00" for three hours; negative counts as 0.
    static std::string durationText(double seconds);
};

}
