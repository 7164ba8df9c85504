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
    std::string pattern = coreLocalized(patternKey);
    std::string text;
    auto value = values.begin();
    std::size_t start = 0;
    for (std::size_t at = pattern.find("%@"); at != std::string::npos; at = pattern.find("%@", start)) {
        text += pattern.substr(start, at - start);
        if (value != values.end())
            text += *value++;
        start = at + 2;
    }
    return text + pattern.substr(start);
}

}
