#pragma once

#include <optional>
#include <vector>

namespace kivo {

// One attribute summarised over several items: one shared value, several
// different values, or no item that has the attribute at all.
template <typename T>
class Mixed {
public:
    enum class Case { value, mixed, unavailable };

    static Mixed value(T v) { return Mixed(Case::value, std::move(v)); }
    static Mixed mixed() { return Mixed(Case::mixed, std::nullopt); }
    static Mixed unavailable() { return Mixed(Case::unavailable, std::nullopt); }

    // Empty: unavailable; every element equal to the first (exactly, no
    // tolerance): that value; anything else: mixed.
    static Mixed summary(const std::vector<T>& values)
    {
        if (values.empty())
            return unavailable();
        for (const T& v : values) {
            if (!(v == values.front()))
                return mixed();
        }
        return value(values.front());
    }

    Case mixedCase() const { return m_case; }
    // The shared value; only for the value case.
    const std::optional<T>& sharedValue() const { return m_value; }

    bool operator==(const Mixed&) const = default;

private:
    Mixed(Case c, std::optional<T> v) : m_case(c), m_value(std::move(v)) { }
    Case m_case;
    std::optional<T> m_value;
};

}
