#include "KivoCore/Family/FeedbackSystemInfo.h"

#include "KivoCore/KivoCoreStrings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace kivo {

namespace {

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

std::string readSystemVersion(const std::string& osReleasePath)
{
    std::ifstream file(osReleasePath);
    std::string line;
    std::vector<int> numbers;
    while (std::getline(file, line)) {
        if (!line.starts_with("VERSION_ID="))
            continue;
        std::string value = line.substr(11);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
            value = value.substr(1, value.size() - 2);
        std::stringstream parts(value);
        std::string part;
        while (std::getline(parts, part, '.') && numbers.size() < 3)
            numbers.push_back(std::atoi(part.c_str()));
    }
    numbers.resize(3, 0);
    return std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." + std::to_string(numbers[2]);
}

std::string readPreferredLanguage()
{
    for (const char* variable : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char* value = std::getenv(variable);
        if (!value || !*value)
            continue;
        std::string language(value);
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
    return { version.value_or(unknown), build.value_or(unknown), readSystemVersion(osReleasePath),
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
    return "mailto:" + recipient + "?subject=" + percentEncoded(subject) + "&body=" + percentEncoded(body);
}

}
