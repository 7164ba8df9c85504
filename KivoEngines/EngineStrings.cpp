#include "KivoEngines/EngineStrings.h"

#include "Platform/Localization.h"

namespace kivo {

std::string engineString(std::string_view englishKey)
{
    return localized(engineStringTable, englishKey);
}

std::string engineMessageNamingFile(std::string_view englishLead, std::string_view fileName)
{
    std::string message = engineString(englishLead);
    message += " \"";
    message += fileName;
    message += "\".";
    return message;
}

}
