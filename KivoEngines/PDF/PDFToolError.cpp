/*
 * Builds the errors of the PDF tools, pairing a case with its finished message. The message quotes
 * the name as nameInSentence returns it, while the error keeps the name as given, which equality
 * compares.
 */
#include "KivoEngines/PDF/PDFToolError.h"

#include "KivoEngines/EngineStringFormat.h"
#include "KivoEngines/EngineStrings.h"
#include "Platform/NameInSentence.h"

namespace kivo {

PDFToolError PDFToolError::writeFailed(const std::string& fileName)
{
    return { Case::writeFailed, engineStringFormatted("Could not write PDF \"%@\".", { nameInSentence(fileName) }), fileName };
}

PDFToolError PDFToolError::tookTooLong(const std::string& fileName)
{
    return { Case::tookTooLong, engineStringFormatted("Compressing PDF \"%@\" took too long.", { nameInSentence(fileName) }), fileName };
}

PDFToolError PDFToolError::pageUnavailable(const std::string& fileName, std::int64_t pageNumber)
{
    // Arguments follow the placeholders' order, page before name; the number is passed as text
    // despite %lld.
    return { Case::pageUnavailable,
        engineStringFormatted("Could not read page %lld of PDF \"%@\".", { std::to_string(pageNumber), nameInSentence(fileName) }),
        fileName, pageNumber };
}

PDFToolError PDFToolError::compressionFilterUnavailable()
{
    return { Case::compressionFilterUnavailable, engineString("PDF compression is unavailable: Ghostscript is not installed.") };
}

}
