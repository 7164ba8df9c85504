/*
 * Translates the module's texts by their English wording. A pattern is translated before its
 * placeholders are filled, so its key holds the placeholders, not the values.
 */
#include "KivoCore/KivoCoreStrings.h"

#include "KivoCore/ModuleStringTables.h"

#include <QtCore/QtGlobal>

static void initKivoCoreStringResources()
{
    Q_INIT_RESOURCE(KivoCoreStrings);
}

namespace kivo {

std::string coreLocalized(std::string_view englishKey)
{
    return moduleLocalized<initKivoCoreStringResources>("KivoCore", englishKey);
}

std::string coreLocalizedFormat(std::string_view patternKey, std::initializer_list<std::string> values)
{
    return fillingPlaceholders(coreLocalized(patternKey), values);
}

}
