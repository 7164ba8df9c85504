#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace kivo {

// A point in time as property lists keep it: seconds since 2001-01-01 00:00:00 UTC.
struct PlistDate {
    double secondsSinceReferenceDate = 0;
    friend bool operator==(const PlistDate&, const PlistDate&) = default;
};

// One property-list value of any kind, nested values included.
class PlistValue {
public:
    using Data = std::vector<std::uint8_t>;
    using Array = std::vector<PlistValue>;
    using Dictionary = std::map<std::string, PlistValue>;
    enum class Kind { string, boolean, integer, real, date, data, array, dictionary };

    PlistValue() : m_value(std::string()) { }
    PlistValue(std::string value) : m_value(std::move(value)) { }
    PlistValue(const char* value) : m_value(std::string(value)) { }
    PlistValue(bool value) : m_value(value) { }
    PlistValue(std::int64_t value) : m_value(value) { }
    PlistValue(int value) : m_value(std::int64_t(value)) { }
    PlistValue(double value) : m_value(value) { }
    PlistValue(PlistDate value) : m_value(value) { }
    PlistValue(Data value) : m_value(std::move(value)) { }
    PlistValue(Array value) : m_value(std::move(value)) { }
    PlistValue(Dictionary value) : m_value(std::move(value)) { }

    Kind kind() const { return Kind(m_value.index()); }
    template<class T> const T* get() const { return std::get_if<T>(&m_value); }

    // From a preferences value (the JSON of our Defaults store, data as a JSON
    // binary): text, data, Booleans, integers, floating-point numbers, arrays and
    // objects. Null, and integers beyond the signed 64-bit range, throw
    // PropertyListError::writeInvalid, failing the whole conversion.
    static PlistValue fromPropertyListObject(const nlohmann::json& object);
    // Back to a preferences value; a date becomes its seconds since 2001.
    nlohmann::json propertyListObject() const;

    // Same kind and equal payloads; reals by floating-point equality (NaN never equal).
    friend bool operator==(const PlistValue& left, const PlistValue& right);

private:
    std::variant<std::string, bool, std::int64_t, double, PlistDate, Data, Array, Dictionary> m_value;
};

}
