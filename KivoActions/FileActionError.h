#pragma once

#include "Platform/Error.h"

#include <string>

namespace kivo {

// The errors of the file actions. The message is the module's text for the
// case with the names put in, made when the error is made; `failed` carries a
// finished message that is never looked up again.
class FileActionError : public Error {
public:
    enum class Case { unavailable, failed, copyFailed, originalKept, destinationInsideSource };

    // "<facility> is not available on this computer."
    static FileActionError unavailable(const std::string& facility);
    static FileActionError failed(const std::string& message);
    // Could not copy "<name>": <reason>
    static FileActionError copyFailed(const std::string& name, const std::string& reason);
    // Copied "<name>", original kept: <reason>
    static FileActionError originalKept(const std::string& name, const std::string& reason);
    // Cannot copy or move "<name>" into itself.
    static FileActionError destinationInsideSource(const std::string& name);

    Case errorCase() const { return m_case; }
    const std::string& name() const { return m_name; }     // the facility, item name or failed message
    const std::string& reason() const { return m_reason; } // copyFailed and originalKept

    bool operator==(const FileActionError& other) const
    {
        return m_case == other.m_case && m_name == other.m_name && m_reason == other.m_reason;
    }

private:
    FileActionError(Case errorCase, std::string message, std::string name, std::string reason)
        : Error(std::move(message)), m_case(errorCase), m_name(std::move(name)), m_reason(std::move(reason))
    {
    }
    Case m_case;
    std::string m_name;
    std::string m_reason;
};

}
