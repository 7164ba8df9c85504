/*
 * Builds the errors a failed document conversion throws, one factory for each case. The message
 * holds the name after nameInSentence, while the object keeps the name exactly as given, so name()
 * and operator== depend on the case and the raw name, not on the wording.
 */
#include "KivoEngines/Document/DocumentConversionError.h"

#include "KivoEngines/EngineStringFormat.h"
#include "Platform/NameInSentence.h"

namespace kivo {

DocumentConversionError DocumentConversionError::unreadable(const std::string& name)
{
    return { Case::unreadable, engineStringFormatted("Could not read document \"%@\".", { nameInSentence(name) }), name };
}

DocumentConversionError DocumentConversionError::encodeFailed(const std::string& name)
{
    return { Case::encodeFailed, engineStringFormatted("Could not encode document \"%@\".", { nameInSentence(name) }), name };
}

DocumentConversionError DocumentConversionError::tookTooLong(const std::string& name)
{
    return { Case::tookTooLong, engineStringFormatted("Converting document \"%@\" took too long.", { nameInSentence(name) }), name };
}

}
