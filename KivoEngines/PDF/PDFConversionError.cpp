#include "KivoEngines/PDF/PDFConversionError.h"

#include "KivoEngines/EngineStringFormat.h"
#include "Platform/NameInSentence.h"

namespace kivo {

PDFConversionError PDFConversionError::unreadable(const std::string& name)
{
    return { Case::unreadable, engineStringFormatted("Could not read PDF \"%@\".", { nameInSentence(name) }), name };
}

PDFConversionError PDFConversionError::encrypted(const std::string& name)
{
    return { Case::encrypted, engineStringFormatted("PDF \"%@\" is password-protected.", { nameInSentence(name) }), name };
}

PDFConversionError PDFConversionError::renderFailed(const std::string& name)
{
    return { Case::renderFailed, engineStringFormatted("Could not render PDF \"%@\".", { nameInSentence(name) }), name };
}

PDFConversionError PDFConversionError::encodeFailed(const std::string& name)
{
    return { Case::encodeFailed, engineStringFormatted("Could not encode PDF \"%@\".", { nameInSentence(name) }), name };
}

PDFConversionError PDFConversionError::pageTooLarge(const std::string& name, std::int64_t pageNumber)
{
    return { Case::pageTooLarge,
        engineStringFormatted("Page %lld of PDF \"%@\" exceeds the 100-megapixel image limit.", { std::to_string(pageNumber), nameInSentence(name) }),
        name, pageNumber };
}

}
