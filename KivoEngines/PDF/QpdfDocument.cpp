#include "KivoEngines/PDF/QpdfDocument.h"

#include "KivoEngines/Metadata/MetadataError.h"
#include "KivoEngines/PDF/PDFConversionError.h"
#include "KivoEngines/PDF/PDFDocumentLoading.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace kivo {

namespace {

// qpdf's warnings about repaired files are kept quiet; a failure throws
// whatever qpdf throws, for the caller to name in its own error.
std::unique_ptr<QPDF> qpdfFromMemory(const std::string& name, const char* bytes, std::size_t size)
{
    auto document = std::make_unique<QPDF>();
    document->setSuppressWarnings(true);
    document->processMemoryFile(name.c_str(), bytes, size, nullptr);
    return document;
}

}

std::string qpdfDocumentBytes(QPDF& document)
{
    QPDFWriter writer(document);
    writer.setOutputMemory();
    writer.write();
    const auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

std::unique_ptr<QPDF> openQpdfDocument(const LoadedPDF& loaded)
{
    try {
        return qpdfFromMemory(loaded.name, loaded.bytes.constData(), std::size_t(loaded.bytes.size()));
    } catch (const std::exception&) {
        throw PDFConversionError::unreadable(loaded.name);
    }
}

std::vector<QPDFPageObjectHelper> qpdfDocumentPages(QPDF& document, const LoadedPDF& loaded)
{
    try {
        return QPDFPageDocumentHelper(document).getAllPages();
    } catch (const std::exception&) {
        throw PDFConversionError::unreadable(loaded.name);
    }
}

std::unique_ptr<QPDF> openUnlockedPdf(const std::string& bytes, const std::string& fileName)
{
    std::unique_ptr<QPDF> pdf;
    try {
        pdf = qpdfFromMemory(fileName, bytes.data(), bytes.size());
        // A file that opened only by being rebuilt from scraps is not one we
        // can trust to describe itself.
        if (pdf->getRoot().getKey("/Pages").isNull())
            throw MetadataError::unreadable(fileName);
    } catch (const MetadataError&) {
        throw;
    } catch (const std::exception&) {
        throw MetadataError::unreadable(fileName);
    }
    return pdf;
}

}
