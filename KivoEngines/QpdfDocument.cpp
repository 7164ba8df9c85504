#include "KivoEngines/QpdfDocument.h"

#include "KivoEngines/MetadataError.h"

#include <qpdf/QPDF.hh>

namespace kivo {

std::unique_ptr<QPDF> openUnlockedPdf(const std::string& bytes, const std::string& fileName)
{
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    try {
        pdf->processMemoryFile(fileName.c_str(), bytes.data(), bytes.size(), nullptr);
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
