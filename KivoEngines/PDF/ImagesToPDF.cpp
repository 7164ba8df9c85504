#include "KivoEngines/PDF/ImagesToPDF.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoEngines/EngineStagedOutput.h"
#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/Image/ImageEngineFiles.h"
#include "KivoEngines/Image/ImageToolError.h"
#include "KivoEngines/Image/ImageToolIO.h"
#include "KivoEngines/Image/ImageTypeChecks.h"
#include "KivoCore/Jobs/FileWriteError.h"

#include <QtCore/QFile>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QPageLayout>
#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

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

// The PDF's file. QPdfWriter goes on past a failed write (a full disk leaves
// a PDF cut short that it calls finished), so the file keeps the first
// failure's cause for the end of the document.
class ImagesPdfFile : public QIODevice {
public:
    explicit ImagesPdfFile(const std::filesystem::path& path)
        : m_fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666))
    {
        if (m_fd < 0)
            m_failure = errno;
        QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    ~ImagesPdfFile() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Closes the file: the first failure's error number (a late one of the
    // closing included), or 0.
    int finish()
    {
        if (m_fd >= 0 && ::close(m_fd) != 0 && m_failure == 0 && errno != EINTR)
            m_failure = errno;
        m_fd = -1;
        QIODevice::close();
        return m_failure;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        qint64 written = 0;
        while (m_failure == 0 && written < size) {
            const ssize_t count = ::write(m_fd, data + written, std::size_t(size - written));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                m_failure = count < 0 ? errno : ENOSPC;
            else
                written += count;
        }
        return m_failure == 0 ? written : -1;
    }

private:
    int m_fd;
    int m_failure = 0;
};

// The document being written: pages are added one image at a time, so only
// one decoded image is held; the painter is ended whatever happens.
class ImagesPdfDocument {
public:
    explicit ImagesPdfDocument(const std::filesystem::path& file)
        : m_path(file)
        , m_file(file)
        , m_writer(&m_file)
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

    // Ends the document; a failed write is said as such, naming the file.
    void close()
    {
        const bool ended = !m_painter.isActive() || m_painter.end();
        if (const int failure = m_file.finish())
            throw FileWriteError(m_path, std::error_code(failure, std::generic_category()));
        if (!ended)
            throw ImageToolError::encodeFailed(imagesPdfName);
    }

private:
    std::filesystem::path m_path;
    ImagesPdfFile m_file;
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
    QUrl namingSource = first;
    if (request.items.size() > 1)
        namingSource = QUrl::fromLocalFile(QFileInfo(first.toLocalFile()).dir().filePath(QString::fromLatin1(imagesPdfName)));
    const EngineStagedOutput staged(namingSource, { std::string("pdf"), std::nullopt, request.outputDirectory });
    {
        ImagesPdfDocument document(staged.path());
        const std::size_t count = request.items.size();
        for (std::size_t i = 0; i < count; ++i) {
            CurrentTask::checkCancellation();
            document.addPage(ImageToolIO::read(ImageEngineFiles::localPath(request.items[i].url)));
            if (progress)
                progress(double(i + 1) / double(count));
        }
        document.close();
    }
    if (!QFileInfo(QFile::decodeName(staged.path().c_str())).isFile())
        throw ImageToolError::encodeFailed(imagesPdfName);
    CurrentTask::checkCancellation();
    return { staged.place() };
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
