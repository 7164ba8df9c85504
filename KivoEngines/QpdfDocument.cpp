#include "KivoEngines/QpdfDocument.h"

#include "KivoEngines/PDFConversionError.h"
#include "KivoEngines/PDFDocumentLoading.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

namespace kivo {

std::unique_ptr<QPDF> openQpdfDocument(const LoadedPDF& loaded)
{
    auto document = std::make_unique<QPDF>();
    document->setSuppressWarnings(true);
    try {
        document->processMemoryFile(loaded.name.c_str(), loaded.bytes.constData(), std::size_t(loaded.bytes.size()));
    } catch (const std::exception&) {
        throw PDFConversionError::unreadable(loaded.name);
    }
    return document;
}

std::vector<QPDFPageObjectHelper> qpdfDocumentPages(QPDF& document, const LoadedPDF& loaded)
{
    try {
        return QPDFPageDocumentHelper(document).getAllPages();
    } catch (const std::exception&) {
        throw PDFConversionError::unreadable(loaded.name);
    }
}

}
