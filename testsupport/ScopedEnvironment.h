/*
 * Each change first stores the variable's earlier state in a map, and the destructor walks that
 * map to put it back, so a variable changed several times returns to what it was before the first
 * change.
 */
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace kivo::test {

// Sets environment variables for one test and puts the old values back after it.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    void set(const std::string& name, const std::string& value)
    {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    void unset(const std::string& name)
    {
        remember(name);
        ::unsetenv(name.c_str());
    }

private:
    void remember(const std::string& name)
    {
        if (m_saved.count(name))
            return;
        const char* value = std::getenv(name.c_str());
        // An unset variable is kept as nullopt, apart from one set to an empty string, so the
        // destructor removes it instead of leaving it empty.
        m_saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }

    std::map<std::string, std::optional<std::string>> m_saved;
};

}
