/*
 * Fills in the shelf's preview sources on top of the default ones. The thumbnail source asks the
 * default image reader first and turns to the PDF or movie reader by file type when that gives
 * nothing. Page count and duration are separate sources that turn a reader's exception into no
 * value.
 */
#include "KivoVeskApp/Operations/VeskShelfPreviewReaders.h"

#include "KivoEngines/Media/MediaProbe.h"
#include "KivoEngines/PDF/PDFDocumentLoading.h"
#include "KivoEngines/PDF/PdfFirstPagePicture.h"
#include "KivoVesk/VideoEdit/MovieFrameReader.h"

#include <QtCore/QFile>
#include <QtCore/QMimeDatabase>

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
    // Pictures of images as before; of a PDF its first page, of a movie its first frame.
    sources.thumbnail = [images = sources.thumbnail](const QUrl& file, int pixelSize) -> std::optional<QImage> {
        if (std::optional<QImage> image = images ? images(file, pixelSize) : std::nullopt)
            return image;
        const std::filesystem::path path = shelfReaderPath(file);
        // The type comes from the file name's extension alone, so the content is not opened just
        // to choose a reader.
        const QString type = QMimeDatabase().mimeTypeForFile(file.toLocalFile(), QMimeDatabase::MatchExtension).name();
        if (type == QLatin1String("application/pdf"))
            return pdfFirstPagePicture(path, pixelSize);
        if (!type.startsWith(QLatin1String("video/")))
            return std::nullopt;
        try {
            requireRegularMediaFile(path);
            MovieFrameReader reader(path, MovieFrameReader::Kind::video);
            std::optional<MovieFrameReader::VideoFrame> frame = reader.nextVideo();
            if (!frame || frame->image.isNull())
                return std::nullopt;
            // The frame fits within a square of pixelSize: 1920 x 1080 at 256 becomes 256 x 144.
            return frame->image.scaled(pixelSize, pixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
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
            // A duration that is zero, negative, infinite or not a number is treated as unknown.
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
