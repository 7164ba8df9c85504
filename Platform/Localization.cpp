#include "Platform/Localization.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

namespace kivo {

namespace {

std::mutex& lock()
{
    static std::mutex mutex;
    return mutex;
}

std::string& languageOverride()
{
    static std::string language;
    return language;
}

// Tables once loaded, by "<table>/<language>"; a missing or broken table is an empty object.
std::map<std::string, nlohmann::json>& tables()
{
    static std::map<std::string, nlohmann::json> loaded;
    return loaded;
}

// "vi_VN.UTF-8" -> "vi"; "C" and "POSIX" name no language, and come back empty.
std::string languageFromLocale(std::string_view locale)
{
    auto end = std::min(locale.find_first_of("_.@:"), locale.size());
    auto language = locale.substr(0, end);
    if (language == "C" || language == "POSIX")
        return {};
    return std::string(language.data(), language.size());
}

// Table and language names become part of a resource path: plain names only.
bool isPlainName(const std::string& name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!plain)
            return false;
    }
    return true;
}

const nlohmann::json& table(const std::string& name, const std::string& language)
{
    static const nlohmann::json none = nlohmann::json::object();
    if (!isPlainName(name) || !isPlainName(language))
        return none;
    auto key = name + "/" + language;
    auto& loaded = tables();
    auto found = loaded.find(key);
    if (found != loaded.end())
        return found->second;
    // A table that is not there yet is not remembered: a module may register its
    // resources after someone first asked (and English has no table at all).
    QFile file(QString::fromStdString(":/strings/" + key + ".json"));
    if (!file.open(QIODevice::ReadOnly))
        return none;
    auto bytes = file.readAll();
    auto parsed = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!parsed.is_object())
        parsed = nlohmann::json::object(); // a broken table: every key falls back to English
    return loaded.emplace(key, std::move(parsed)).first->second;
}

}

std::string currentLanguage()
{
    {
        std::lock_guard guard(lock());
        if (!languageOverride().empty())
            return languageOverride();
    }
    for (const char* variable : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char* value = std::getenv(variable);
        if (!value || !*value)
            continue;
        // LANGUAGE may list several, "vi:en"; the first one leads.
        auto language = languageFromLocale(value);
        if (!language.empty())
            return language;
    }
    return "en";
}

std::string languageOverrideValue()
{
    std::lock_guard guard(lock());
    return languageOverride();
}

void setLanguageOverride(std::string language)
{
    std::lock_guard guard(lock());
    languageOverride() = std::move(language);
}

namespace {

// The first reading of a key that `read` accepts, in the language's table and
// then the English one (a language without the key, or without a table, reads
// the English words: a key such as "COPY" is a name, not a text), else the key.
template<typename Read>
std::string firstReading(std::string_view tableName, std::string_view englishKey, Read read)
{
    const std::string key(englishKey);
    const std::string language = currentLanguage();
    std::lock_guard guard(lock());
    for (const std::string& tried : { language, std::string("en") }) {
        const auto& strings = table(std::string(tableName), tried);
        auto found = strings.find(key);
        if (found == strings.end())
            continue;
        if (std::optional<std::string> text = read(*found, tried))
            return *std::move(text);
    }
    return key;
}

}

std::string localized(std::string_view tableName, std::string_view englishKey)
{
    return firstReading(tableName, englishKey, [](const nlohmann::json& entry, const std::string&) -> std::optional<std::string> {
        if (entry.is_string())
            return entry.get<std::string>();
        return std::nullopt;
    });
}

std::map<std::string, std::string> localizedEntries(std::string_view tableName)
{
    auto language = currentLanguage();
    std::lock_guard guard(lock());
    std::map<std::string, std::string> entries;
    for (const auto& [key, value] : table(std::string(tableName), language).items())
        if (value.is_string())
            entries.emplace(key, value.get<std::string>());
    return entries;
}

std::string_view pluralCategory(std::string_view language, std::int64_t count)
{
    // Languages whose nouns do not change with a count.
    for (std::string_view uninflected : { "vi", "ja", "zh", "ko", "th", "id", "ms" }) {
        if (language == uninflected)
            return "other";
    }
    // French and Portuguese count zero with one.
    if (language == "fr" || language == "pt")
        return count == 0 || count == 1 ? "one" : "other";
    return count == 1 ? "one" : "other";
}

std::string localizedPlural(std::string_view tableName, std::string_view englishKey, std::int64_t count)
{
    return firstReading(tableName, englishKey, [count](const nlohmann::json& entry, const std::string& language) -> std::optional<std::string> {
        if (entry.is_string())
            return entry.get<std::string>();
        if (!entry.is_object())
            return std::nullopt;
        auto form = entry.find(std::string(pluralCategory(language, count)));
        if (form == entry.end())
            form = entry.find("other");
        if (form != entry.end() && form->is_string())
            return form->get<std::string>();
        return std::nullopt;
    });
}

std::string fillingPlaceholders(std::string_view pattern, std::initializer_list<std::string> values)
{
    std::string text;
    auto value = values.begin();
    std::size_t start = 0;
    for (std::size_t at = pattern.find("%@"); at != std::string_view::npos; at = pattern.find("%@", start)) {
        text += pattern.substr(start, at - start);
        if (value != values.end())
            text += *value++;
        start = at + 2;
    }
    text += pattern.substr(start);
    return text;
}

}
