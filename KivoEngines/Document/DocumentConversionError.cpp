#include "KivoEngines/Document/DocumentConversionError.h"

#include "KivoEngines/EngineStringFormat.h"

namespace kivo {

DocumentConversionError DocumentConversionError::unreadable(const std::string& name)
{
    return { Case::unreadable, engineStringFormatted("Could not read document \"%@\".", { name }), name };
}

DocumentConversionError DocumentConversionError::encodeFailed(const std::string& name)
{
    return { Case::encodeFailed, engineStringFormatted("Could not encode document \"%@\".", { name }), name };
}

}
