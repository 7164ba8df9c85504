#include "KivoEngines/PDF/ImagesToPDF.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/Image/ImageEngineFiles.h"
#include "KivoEngines/Image/ImageToolError.h"
#include "KivoEngines/Image/ImageToolIO.h"
#include "KivoEngines/Image/ImageTypeChecks.h"

#include <QtCore/QFile>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QPageLayout>
#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>

#include <memory>

namespace kivo {

namespace {

constexpr const char* imagesPdfName = "Images.pdf";

QPageLayout imagesPdfPage(const QImage& image)
{
    QPageLayout layout(QPageSize(QSizeF(image.width(), image.height()), QPageSize::Point, QString(), QPageSize::ExactMatch),
        QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
    layout.setMode(QPageLayout::FullPageMode);
    return layout;
}

// The document being written: pages are added one image at a time, so only
// one decoded image is held; the painter is ended whatever happens.
class ImagesPdfDocument {
public:
    explicit ImagesPdfDocument(const std::filesystem::path& file)
        : m_writer(QFile::decodeName(file.c_str()))
    {
        m_writer.setCreator(QStringLiteral("Kivo Vesk"));
        m_writer.setResolution(72);
    }
    ~ImagesPdfDocument()
    {
        if (m_painter.isActive())
            m_painter.end();
    }

    void addPage(const QImage& image)
    {
        if (!m_writer.setPageLayout(imagesPdfPage(image)))
            throw ImageToolError::encodeFailed(imagesPdfName);
        if (!m_painter.isActive()) {
            if (!m_painter.begin(&m_writer))
                throw ImageToolError::encodeFailed(imagesPdfName);
        } else if (!m_writer.newPage()) {
            throw ImageToolError::encodeFailed(imagesPdfName);
        }
        m_painter.drawImage(QRectF(0, 0, image.width(), image.height()), image);
    }

    void close()
    {
        if (m_painter.isActive() && !m_painter.end())
            throw ImageToolError::encodeFailed(imagesPdfName);
    }

private:
    QPdfWriter m_writer;
    QPainter m_painter;
};

}

OperationDescriptor ImagesToPDF::descriptor() const
{
    return { "image.create-pdf", OperationKind::tool, engineString("CREATE PDF"), "doc.richtext", true, false, true, true, true };
}

bool ImagesToPDF::isAvailable(const FileItem& item) const
{
    return ImageTypeChecks::isReadableImage(item);
}

std::vector<QUrl> ImagesToPDF::run(const OperationRequest& request, const ProgressFunction& progress)
{
    if (request.items.empty())
        return {};
    const QUrl first = request.items.front().url;
    auto temporary = ImageEngineFiles::TemporaryPath::file("pdf");
    {
        ImagesPdfDocument document(temporary.path());
        const std::size_t count = request.items.size();
        for (std::size_t i = 0; i < count; ++i) {
            CurrentTask::checkCancellation();
            document.addPage(ImageToolIO::read(ImageEngineFiles::localPath(request.items[i].url)));
            if (progress)
                progress(double(i + 1) / double(count));
        }
        document.close();
    }
    if (!QFileInfo(QFile::decodeName(temporary.path().c_str())).isFile())
        throw ImageToolError::encodeFailed(imagesPdfName);
    CurrentTask::checkCancellation();
    QUrl namingSource = first;
    if (request.items.size() > 1)
        namingSource = QUrl::fromLocalFile(QFileInfo(first.toLocalFile()).dir().filePath(QString::fromLatin1(imagesPdfName)));
    return { ImageEngineFiles::place(temporary.path(), namingSource, "pdf", std::nullopt, request.outputDirectory) };
}

RecipeCapabilities ImagesToPDF::recipeCapabilities() const
{
    return RecipeCapabilities::fileTransform | RecipeCapabilities::headless;
}

std::string ImagesToPDF::recipeSummary() const
{
    return engineString("Create PDF \u00b7 One image per page \u00b7 Selection order");
}

}
