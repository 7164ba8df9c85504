#pragma once

#include <QtCore/QString>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// Where the setup's translations live: per-language tables
// ("<root>/strings/<language>.json", a JSON object of English key to text) and
// one string catalogue ("<root>/Localizable.xcstrings"). The catalogue is read
// and decoded once, on the first lookup that needs it, and kept even when absent.
class PermissionStringResources {
public:
    explicit PermissionStringResources(QString root);

    // The module's own resources, compiled in.
    static std::shared_ptr<const PermissionStringResources> bundled();

    // The table of a language, when one is shipped (read on every call).
    std::optional<std::map<std::string, std::string>> table(const std::string& language) const;
    // A translation from the catalogue, when it decodes and holds one.
    std::optional<std::string> catalogueText(const std::string& key, const std::string& language) const;

private:
    using Catalogue = std::map<std::string, std::map<std::string, std::string>>;
    QString m_root;
    mutable std::once_flag m_catalogueOnce;
    mutable std::optional<Catalogue> m_catalogue;
};

// The setup's language and the lookup of its texts, with the English text as key.
class PermissionStrings {
public:
    // "en" unless the language is one of the supported codes (compared exactly).
    explicit PermissionStrings(std::string language = "en",
        std::shared_ptr<const PermissionStringResources> resources = PermissionStringResources::bundled());

    // The language of a POSIX locale name or language tag: zh_TW and zh_HK (and
    // zh-Hant) give "zh-Hant"; vi_VN.UTF-8 gives "vi"; anything unsupported "en".
    static std::string languageForLocale(std::string_view locale);
    // The session's language: the first of LANGUAGE, LC_ALL, LC_MESSAGES, LANG.
    static PermissionStrings forSession();
    static const std::vector<std::string>& supportedLanguages();

    const std::string& language() const { return m_language; }

    // The text in the language, or the key itself.
    std::string lookup(const std::string& key) const;
    QString text(const std::string& key) const { return QString::fromStdString(lookup(key)); }
    // The text with "%@" replaced by `argument`.
    QString format(const std::string& key, const QString& argument) const;
    // The text with its two "%lld" replaced by the numbers, in order.
    QString format(const std::string& key, long long first, long long second) const;

private:
    std::string m_language;
    std::shared_ptr<const PermissionStringResources> m_resources;
};

}
