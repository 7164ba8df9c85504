/*
 * Gathers facts about the app and the machine and turns them, with the user's message, into the
 * text and the mailto link of a feedback mail. The struct is filled from the caller's values, two
 * system files and the environment; its text goes below the message, and the finished body is then
 * escaped into the link. Each fact has its own fallback, so one unreadable file does not cost the
 * others.
 */
#include "KivoCore/Family/FeedbackSystemInfo.h"

#include "KivoCore/KivoCoreStrings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace kivo {

namespace {

// A file that cannot be opened, an empty one and a blank first line all give nothing, so the
// caller needs a single fallback.
std::optional<std::string> firstLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line))
        return std::nullopt;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return line.empty() ? std::nullopt : std::optional(line);
}

// One os-release value: shell-style, optionally in single or double quotes,
// with backslash escapes inside double quotes.
std::string osReleaseValue(const std::string& raw)
{
    // Text in single quotes is taken as it stands, backslashes included. The size test keeps a
    // lone quote character from counting as both the opening and the closing one.
    if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'')
        return raw.substr(1, raw.size() - 2);
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"')
        return raw;
    std::string value;
    for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
        // A backslash is dropped and the character after it kept: "a\"b" gives a"b. The bound
        // stops the closing quote from being taken as an escaped character, so in "a\" the
        // backslash itself stays.
        if (raw[i] == '\\' && i + 2 < raw.size())
            ++i;
        value += raw[i];
    }
    return value;
}

// The distribution and its version as the distribution writes them
// ("Ubuntu 22.04", "Debian GNU/Linux 12"): a version such as 22.04 is a name,
// not three numbers. A rolling distribution without a version gives its
// pretty name alone.
std::optional<std::string> readSystemName(const std::string& osReleasePath)
{
    std::ifstream file(osReleasePath);
    std::string line;
    std::optional<std::string> name, version, prettyName;
    while (std::getline(file, line)) {
        const std::size_t equals = line.find('=');
        // Lines without '=' must go before the split below: npos + 1 wraps to 0, which would make
        // the whole line its own value.
        if (line.empty() || line[0] == '#' || equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        std::string value = osReleaseValue(line.substr(equals + 1));
        // An empty value counts as absent, so VERSION_ID="" still leads to the pretty name. Of
        // several filled lines with the same key the last one wins.
        if (value.empty())
            continue;
        if (key == "NAME")
            name = value;
        else if (key == "VERSION_ID")
            version = value;
        else if (key == "PRETTY_NAME")
            prettyName = value;
    }
    if (name && version)
        return *name + " " + *version;
    if (prettyName)
        return prettyName;
    return name;
}

std::string readPreferredLanguage()
{
    // The first variable with a usable value decides. LANGUAGE may hold a list, of which only the
    // first entry is looked at.
    for (const char* variable : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char* value = std::getenv(variable);
        if (!value || !*value)
            continue;
        std::string language(value);
        // Cuts at the list separator, the encoding or the variant: "de_DE.UTF-8" becomes "de_DE"
        // and is returned as "de-DE", while "C.UTF-8" becomes "C" and is passed over for the next
        // variable.
        language = language.substr(0, language.find_first_of(":.@"));
        if (language.empty() || language == "C" || language == "POSIX")
            continue;
        for (char& c : language) {
            if (c == '_')
                c = '-';
        }
        return language;
    }
    return coreLocalized("Unknown");
}

std::string percentEncoded(const std::string& text)
{
    static const std::string unreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    // The bytes must be unsigned: a negative char would make c >> 4 a negative index into hex.
    // Text is encoded byte by byte, so a UTF-8 "é" gives %C3%A9 and a line break %0A.
    for (unsigned char c : text) {
        if (unreserved.find(char(c)) != std::string::npos) {
            encoded += char(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return encoded;
}

}

FeedbackSystemInfo FeedbackSystemInfo::current(const std::optional<std::string>& version, const std::optional<std::string>& build,
    const std::string& osReleasePath, const std::string& productNamePath)
{
    std::string unknown = coreLocalized("Unknown");
    return { version.value_or(unknown), build.value_or(unknown), readSystemName(osReleasePath).value_or(unknown),
        firstLine(productNamePath).value_or(unknown), readPreferredLanguage() };
}

std::string FeedbackSystemInfo::text() const
{
    return coreLocalizedFormat("App: Kivo %@ (%@)", { version, build }) + "\n"
        + coreLocalizedFormat("System: %@", { systemVersion }) + "\n"
        + coreLocalizedFormat("Machine model: %@", { machineModel }) + "\n"
        + coreLocalizedFormat("Preferred language: %@", { preferredLanguage });
}

std::string FeedbackDraft::body(const std::string& message, const std::optional<FeedbackSystemInfo>& info)
{
    if (!info)
        return message;
    return message + "\n\n" + coreLocalized("System info") + "\n" + info->text();
}

std::optional<std::string> FeedbackDraft::mailtoURL(const std::string& recipient, const std::string& appName, const std::string& body)
{
    // The recipient goes into the URL as it is: it must be a plain address.
    if (recipient.empty() || recipient.find_first_of("?&#/ \r\n%") != std::string::npos || recipient.find('@') == std::string::npos)
        return std::nullopt;
    std::string subject = coreLocalizedFormat("Kivo %@ feedback", { appName });
    // Subject and body are encoded before they are joined, so an '&' in the message becomes %26
    // and cannot start another field of the link.
    return "mailto:" + recipient + "?subject=" + percentEncoded(subject) + "&body=" + percentEncoded(body);
}

}
