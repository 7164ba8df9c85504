/*
 * Builds each log record as one string and hands it to stderr in a single call; the level methods
 * differ only in the word they pass to write(), which masks nothing itself, so callers put private
 * values through redacted() while composing the message.
 */
#include "Platform/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kivo {

std::string redacted(std::string_view value)
{
    const char* showPrivate = std::getenv("KIVO_LOG_PRIVATE");
    // Only the exact text "1" unmasks; unset, empty, "0" or "true" keep the mask.
    if (showPrivate && std::strcmp(showPrivate, "1") == 0)
        return std::string(value);
    return "<private>";
}

Logger::Logger(std::string subsystem, std::string category)
    : m_subsystem(std::move(subsystem))
    , m_category(std::move(category))
{
}

void Logger::debug(std::string_view message) const { write("debug", message); }
void Logger::info(std::string_view message) const { write("info", message); }
void Logger::notice(std::string_view message) const { write("notice", message); }
void Logger::error(std::string_view message) const { write("error", message); }
void Logger::fault(std::string_view message) const { write("fault", message); }

void Logger::write(std::string_view level, std::string_view message) const
{
    std::string line;
    // The 6 counts the fixed characters: "[", "] ", ": " and the final newline.
    line.reserve(m_subsystem.size() + m_category.size() + level.size() + message.size() + 6);
    line += m_subsystem;
    line += '[';
    line += m_category;
    line += "] ";
    line += level;
    line += ": ";
    // One record per line: a newline inside the message would let it forge another record.
    for (char c : message)
        line += (c == '\n' || c == '\r') ? ' ' : c;
    line += '\n';
    // A single write keeps lines from different threads whole.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}
