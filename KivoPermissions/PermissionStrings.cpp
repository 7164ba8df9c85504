/*
 * Chooses the setup's language and finds its texts. A locale name is first reduced to one of the
 * supported codes. A lookup then asks that language's table, and turns to the catalogue only when
 * the table cannot be opened. Whatever fails on the way ends in the key itself, so a text is at
 * worst English.
 */
#include "KivoPermissions/PermissionStrings.h"

#include "Platform/Localization.h"

#include <QtCore/QFile>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>

// Stands outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
static void initKivoPermissionsResources() { Q_INIT_RESOURCE(KivoPermissions); }

namespace kivo {

namespace {

// Nothing means the file could not be opened; an empty file gives an empty array instead.
std::optional<QByteArray> permissionStringsRead(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

}

PermissionStringResources::PermissionStringResources(QString root)
    : m_root(std::move(root))
{
}

std::shared_ptr<const PermissionStringResources> PermissionStringResources::bundled()
{
    // Initialized once, even with several threads calling, and the resources are registered before
    // the first read.
    static const auto resources = [] {
        initKivoPermissionsResources();
        return std::make_shared<const PermissionStringResources>(QStringLiteral(":/KivoPermissions"));
    }();
    return resources;
}

std::optional<std::map<std::string, std::string>> PermissionStringResources::table(const std::string& language) const
{
    const auto bytes = permissionStringsRead(m_root + "/strings/" + QString::fromStdString(language) + ".json");
    if (!bytes)
        return std::nullopt;
    std::map<std::string, std::string> table;
    // Exceptions are off, so malformed JSON comes back as a discarded value and fails the object
    // check. The result is then an empty table rather than none, and lookup() does not go on to
    // the catalogue.
    const auto json = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (json.is_object())
        for (const auto& [key, value] : json.items())
            if (value.is_string())
                table[key] = value.get<std::string>();
    return table;
}

std::optional<std::string> PermissionStringResources::catalogueText(const std::string& key, const std::string& language) const
{
    // Makes the lazy load safe from several threads despite the const method. An early return
    // counts as done too, so a missing or malformed catalogue is not read again.
    std::call_once(m_catalogueOnce, [this] {
        const auto bytes = permissionStringsRead(m_root + "/Localizable.xcstrings");
        if (!bytes)
            return;
        const auto json = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
        if (!json.is_object() || !json.contains("strings") || !json["strings"].is_object())
            return;
        // Every entry must decode, or the catalogue as a whole counts as absent.
        Catalogue catalogue;
        for (const auto& [source, entry] : json["strings"].items()) {
            if (!entry.is_object() || !entry.contains("localizations") || !entry["localizations"].is_object())
                return;
            for (const auto& [code, translation] : entry["localizations"].items()) {
                if (!translation.is_object() || !translation.contains("stringUnit"))
                    return;
                const auto& unit = translation["stringUnit"];
                if (!unit.is_object() || !unit.contains("value") || !unit["value"].is_string())
                    return;
                catalogue[source][code] = unit["value"].get<std::string>();
            }
        }
        // Assigned only after the whole loop succeeds, so an early return leaves no half-filled
        // catalogue behind.
        m_catalogue = std::move(catalogue);
    });
    if (!m_catalogue)
        return std::nullopt;
    const auto entry = m_catalogue->find(key);
    if (entry == m_catalogue->end())
        return std::nullopt;
    const auto translation = entry->second.find(language);
    if (translation == entry->second.end())
        return std::nullopt;
    return translation->second;
}

const std::vector<std::string>& PermissionStrings::supportedLanguages()
{
    static const std::vector<std::string> languages { "en", "vi", "ja", "ko", "zh-Hant" };
    return languages;
}

PermissionStrings::PermissionStrings(std::string language, std::shared_ptr<const PermissionStringResources> resources)
    : m_language(std::move(language))
    , m_resources(std::move(resources))
{
    // The code must match exactly: "vi" is kept, while "vi_VN" becomes "en" unless it went through
    // languageForLocale() first.
    const auto& supported = supportedLanguages();
    if (std::find(supported.begin(), supported.end(), m_language) == supported.end())
        m_language = "en";
}

std::string PermissionStrings::languageForLocale(std::string_view locale)
{
    // "zh_TW.UTF-8@euro" -> "zh_TW"; tags may use '-' as well as '_'.
    std::string name(locale.substr(0, std::min(locale.find('.'), locale.find('@'))));
    std::replace(name.begin(), name.end(), '-', '_');
    const std::string language = name.substr(0, name.find('_'));
    // Chinese needs more than its language part, since only the traditional script is supported:
    // "zh-Hant-TW" has become "zh_Hant_TW" and matches by prefix, while "zh_CN" gives "en".
    if (language == "zh") {
        const bool traditional = name == "zh_TW" || name == "zh_HK" || name == "zh_MO"
            || name.rfind("zh_Hant", 0) == 0;
        return traditional ? "zh-Hant" : "en";
    }
    for (const auto& code : supportedLanguages())
        if (code == language)
            return code;
    return "en";
}

PermissionStrings PermissionStrings::forSession()
{
    // The interface language chosen in the app's settings comes first.
    if (const std::string chosen = languageOverrideValue(); !chosen.empty())
        return PermissionStrings(languageForLocale(chosen));
    for (const char* variable : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char* value = std::getenv(variable);
        // A variable set to nothing counts as unset. The first one with a value decides, even when
        // its language is unsupported and gives "en".
        if (!value || !*value)
            continue;
        const std::string_view text(value);
        // LANGUAGE may hold a list separated by colons, of which the first entry counts: "vi:en"
        // gives "vi".
        return PermissionStrings(languageForLocale(text.substr(0, text.find(':'))));
    }
    return PermissionStrings("en");
}

std::string PermissionStrings::lookup(const std::string& key) const
{
    if (!m_resources)
        return key;
    if (const auto table = m_resources->table(m_language)) {
        const auto found = table->find(key);
        // A table that exists is final: a key it lacks gives the key, without asking the
        // catalogue.
        return found == table->end() ? key : found->second;
    }
    if (auto text = m_resources->catalogueText(key, m_language))
        return *text;
    return key;
}

QString PermissionStrings::format(const std::string& key, const QString& argument) const
{
    QString text = this->text(key);
    // Replaces every "%@" in the text, not just the first.
    text.replace(QStringLiteral("%@"), argument);
    return text;
}

QString PermissionStrings::format(const std::string& key, long long first, long long second) const
{
    QString text = this->text(key);
    // Each round fills the leftmost placeholder still there: "%lld of %lld" with 2 and 5 becomes
    // "2 of %lld", then "2 of 5". A text with fewer placeholders leaves the remaining numbers out.
    for (const long long number : { first, second }) {
        const qsizetype at = text.indexOf(QStringLiteral("%lld"));
        if (at < 0)
            break;
        text.replace(at, 4, QString::number(number));
    }
    return text;
}

}
