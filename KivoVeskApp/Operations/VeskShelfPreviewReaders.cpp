#include "KivoVeskApp/Operations/VeskShelfPreviewReaders.h"

#include "KivoEngines/MediaProbe.h"
#include "KivoEngines/PDFDocumentLoading.h"

#include <QtCore/QFile>

#include <cmath>

namespace kivo {

namespace {

std::filesystem::path shelfReaderPath(const QUrl& url)
{
    return QFile::encodeName(url.toLocalFile()).toStdString();
}

}

ShelfPreviewLoader::Sources veskShelfPreviewSources()
{
    ShelfPreviewLoader::Sources sources = ShelfPreviewLoader::defaultSources();
    sources.pageCount = [](const QUrl& pdf) -> std::optional<int> {
        try {
            return loadPDFDocument(shelfReaderPath(pdf)).pageCount();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    sources.movieDuration = [](const QUrl& movie) -> std::optional<double> {
        try {
            const std::filesystem::path path = shelfReaderPath(movie);
            requireRegularMediaFile(path);
            const double seconds = probeMedia(path).durationSeconds;
            if (!std::isfinite(seconds) || seconds <= 0)
                return std::nullopt;
            return seconds;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    return sources;
}

}
