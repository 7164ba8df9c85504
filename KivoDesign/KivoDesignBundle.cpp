#include "KivoDesign/KivoDesignBundle.h"

#include "Platform/Localization.h"

#include <QFile>
#include <QtGlobal>

#include <mutex>

// Resources of a static library are registered only when something refers to
// them; Q_INIT_RESOURCE cannot sit inside a namespace.
static void registerKivoDesignStrings()
{
    Q_INIT_RESOURCE(KivoDesignStrings);
}

namespace kivo::KivoDesignBundle {

namespace {

void ensureRegistered()
{
    static std::once_flag once;
    std::call_once(once, [] {
        registerKivoDesignStrings();
        if (!QFile::exists(QStringLiteral(":/strings/KivoDesign_KivoDesign/en.json")))
            qFatal("unable to find bundle named KivoDesign_KivoDesign");
    });
}

}

std::string text(std::string_view key)
{
    ensureRegistered();
    return localized(name, key);
}

std::string percentText(std::int64_t n)
{
    // The translation is data, never a printf format: only the one
    // placeholder is replaced, whatever else the text holds.
    std::string format = text("%lld percent");
    std::string number = std::to_string(n);
    auto at = format.find("%lld");
    if (at == std::string::npos)
        return format;
    return format.replace(at, 4, number);
}

}
