#include "KivoEngines/PDF/PDFDocumentLoading.h"

#include "KivoEngines/PDF/PDFConversionError.h"
#include "KivoEngines/PDF/PdfPageRenderer.h"
#include "Platform/RegularFile.h"

#include <poppler-qt6.h>

namespace kivo {

LoadedPDF::LoadedPDF() = default;
LoadedPDF::LoadedPDF(LoadedPDF&&) noexcept = default;
LoadedPDF& LoadedPDF::operator=(LoadedPDF&&) noexcept = default;
LoadedPDF::~LoadedPDF() = default;

int LoadedPDF::pageCount() const
{
    return document ? document->numPages() : 0;
}

LoadedPDF loadPDFDocument(const std::filesystem::path& file)
{
    PdfPageRenderer::quietReader();
    const std::string name = file.filename().string();
    // A file that does not even start like a PDF is refused before the whole
    // of it is read; the header may follow some leading junk, as readers allow.
    const std::optional<std::string> head = RegularFile::read(file, 1024);
    if (!head || head->empty() || head->find("%PDF-") == std::string::npos)
        throw PDFConversionError::unreadable(name);

    LoadedPDF loaded;
    loaded.name = name;
    try {
        const std::vector<std::uint8_t> bytes = readRegularFile(file, maximumPDFBytes);
        loaded.bytes = QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    } catch (const std::exception&) {
        throw PDFConversionError::unreadable(name);
    }
    loaded.document = Poppler::Document::loadFromData(loaded.bytes);
    if (!loaded.document)
        throw PDFConversionError::unreadable(name);
    // A PDF with only an owner password opens without asking, but its author
    // still meant it to stay closed: refused all the same.
    if (loaded.document->isEncrypted() || loaded.document->isLocked())
        throw PDFConversionError::encrypted(name);
    if (loaded.document->numPages() <= 0)
        throw PDFConversionError::unreadable(name);
    PdfPageRenderer::prepare(*loaded.document);
    return loaded;
}

bool pdfOperationAccepts(const FileItem& item)
{
    return item.kind == FileKind::pdf && !item.isKnownEmpty();
}

int pageNumberWidth(std::int64_t pageCount)
{
    int width = 1;
    for (std::int64_t rest = pageCount; rest >= 10; rest /= 10)
        ++width;
    return width;
}

std::string paddedPageNumber(std::int64_t pageNumber, int width)
{
    std::string text = std::to_string(pageNumber);
    if (int(text.size()) < width)
        text.insert(0, std::size_t(width) - text.size(), '0');
    return text;
}

}
