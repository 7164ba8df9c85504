#include "KivoCore/KivoCoreStrings.h"

#include "Platform/Localization.h"

#include <QtCore/QtGlobal>

#include <mutex>

static void initKivoCoreStringResources()
{
    Q_INIT_RESOURCE(KivoCoreStrings);
}

namespace kivo {

std::string coreLocalized(std::string_view englishKey)
{
    static std::once_flag loaded;
    std::call_once(loaded, initKivoCoreStringResources);
    return localized("KivoCore", englishKey);
}

std::string coreLocalizedFormat(std::string_view patternKey, std::initializer_list<std::string> values)
{
    return fillingPlaceholders(coreLocalized(patternKey), values);
}

}
