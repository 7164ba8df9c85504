/*
 * Unlinks a PDF's descriptive entries from its trailer and catalogue and has qpdf write the
 * document anew.
 */
#include "KivoEngines/Metadata/PdfMetadataStripping.h"

#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/Metadata/MetadataError.h"
#include "KivoEngines/PDF/QpdfDocument.h"

#include <qpdf/QPDF.hh>

namespace kivo {

std::string stripPdfMetadata(const std::string& bytes, const std::string& fileName)
{
    // Stays outside the try block, so that its errors reach the caller unchanged instead of
    // becoming removalFailed.
    auto pdf = openUnlockedPdf(bytes, fileName);
    try {
        pdf->getTrailer().removeKey("/Info");
        pdf->getRoot().removeKey("/Metadata");
        return qpdfDocumentBytes(*pdf);
    } catch (const std::exception&) {
        throw MetadataError::removalFailed(fileName, engineString("The PDF could not be written."));
    }
}

}
