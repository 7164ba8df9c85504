#include "KivoEngines/Metadata/PdfMetadataStripping.h"

#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/Metadata/MetadataError.h"
#include "KivoEngines/PDF/QpdfDocument.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

namespace kivo {

std::string stripPdfMetadata(const std::string& bytes, const std::string& fileName)
{
    auto pdf = openUnlockedPdf(bytes, fileName);
    try {
        pdf->getTrailer().removeKey("/Info");
        pdf->getRoot().removeKey("/Metadata");
        QPDFWriter writer(*pdf);
        writer.setOutputMemory();
        writer.write();
        auto buffer = writer.getBufferSharedPointer();
        return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    } catch (const std::exception&) {
        throw MetadataError::removalFailed(fileName, engineString("The PDF could not be written."));
    }
}

}
