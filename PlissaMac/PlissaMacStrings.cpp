/*
 * Finds interface texts by key in JSON tables compiled in as resources, one table per language
 * code. The tables are parsed on first use and kept from then on; text() picks one by the locale's
 * language and otherwise returns the key, which doubles as the English text.
 */
#include "PlissaMac/PlissaMacStrings.h"

#include <QFile>
#include <QHash>

#include <nlohmann/json.hpp>

// Kept outside the namespace because Q_INIT_RESOURCE declares an external function, which would
// otherwise be looked for inside the namespace and fail to link.
static void initPlissaMacResources()
{
    Q_INIT_RESOURCE(PlissaMacStrings);
}

namespace kivo::PlissaMacStrings {

namespace {

// The tables of the kit's two languages, loaded once.
const QHash<QString, nlohmann::json>& tables()
{
    static const QHash<QString, nlohmann::json> loaded = [] {
        initPlissaMacResources();
        QHash<QString, nlohmann::json> made;
        for (const char* code : { "en", "vi" }) {
            QFile file(QStringLiteral(":/strings/%1/%2.json").arg(QLatin1String(table), QLatin1String(code)));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            // The last argument turns exceptions off: broken JSON gives a discarded value, which
            // is no object, so that language is skipped like a missing file.
            auto parsed = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
            if (parsed.is_object())
                made.insert(QLatin1String(code), std::move(parsed));
        }
        return made;
    }();
    return loaded;
}

}

QString tableLanguage(const QLocale& locale)
{
    const QString name = locale.name(); // "vi_VN", "C"
    // "vi_VN" gives "vi"; "C" has no underscore and stays whole, finds no table and yields the
    // empty result.
    const QString code = name.section(QLatin1Char('_'), 0, 0);
    return tables().contains(code) ? code : QString();
}

QString text(const char* key, const QLocale& locale)
{
    const QString language = tableLanguage(locale);
    if (!language.isEmpty()) {
        const nlohmann::json& strings = tables()[language];
        const auto found = strings.find(key);
        if (found != strings.end() && found->is_string())
            return QString::fromStdString(found->get<std::string>());
    }
    return QString::fromUtf8(key);
}

}
