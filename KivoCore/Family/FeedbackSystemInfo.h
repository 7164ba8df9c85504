#pragma once

#include <optional>
#include <string>

namespace kivo {

// What helps to answer a feedback mail: the app's version and build, the
// system's version, the machine, and the preferred language.
struct FeedbackSystemInfo {
    std::string version;
    std::string build;
    std::string systemVersion; // the distribution and its version, "Ubuntu 22.04"
    std::string machineModel;
    std::string preferredLanguage;

    // The Linux form: the system from /etc/os-release (NAME and VERSION_ID as
    // written, else PRETTY_NAME), the machine from DMI's product name (readable
    // without root), the language from LANGUAGE/LC_ALL/LC_MESSAGES/LANG.
    // Unreadable facts are "Unknown". The paths are for tests.
    static FeedbackSystemInfo current(const std::optional<std::string>& version, const std::optional<std::string>& build,
        const std::string& osReleasePath = "/etc/os-release", const std::string& productNamePath = "/sys/class/dmi/id/product_name");

    // "App: Kivo 2.1 (214)\nSystem: Debian GNU/Linux 12\nMachine model: ...\nPreferred language: en-US"
    std::string text() const;
};

struct FeedbackDraft {
    static std::string body(const std::string& message, const std::optional<FeedbackSystemInfo>& info);
    // mailto:<recipient>?subject=...&body=... with everything but RFC 3986's
    // unreserved characters percent-encoded; none for an unusable recipient.
    static std::optional<std::string> mailtoURL(const std::string& recipient, const std::string& appName, const std::string& body);
};

}
