#pragma once

#include <string>
#include <string_view>

namespace kivo {

// Wraps a value that must not reach the log in the clear (paths, keys, user
// text). It prints as "<private>" unless KIVO_LOG_PRIVATE=1 is set for debugging.
std::string redacted(std::string_view value);

// The system log with a subsystem and a category per area. Lines go to stderr
// (journald picks them up for a desktop session) as "subsystem[category] level: text".
class Logger {
public:
    Logger(std::string subsystem, std::string category);

    void debug(std::string_view message) const;
    void info(std::string_view message) const;
    void notice(std::string_view message) const;
    void error(std::string_view message) const;
    void fault(std::string_view message) const;

    const std::string& subsystem() const { return m_subsystem; }
    const std::string& category() const { return m_category; }

private:
    void write(std::string_view level, std::string_view message) const;
    std::string m_subsystem;
    std::string m_category;
};

}
