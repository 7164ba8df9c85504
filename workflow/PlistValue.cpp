/*
 * Converts between preferences JSON and property-list values, going through nested arrays and
 * objects by recursion in both directions. The trip is not symmetric for dates: one leaves as a
 * plain number and would come back as a real. Equality is the variant's own, which compares the
 * kind before the payload.
 */
#include "workflow/PlistValue.h"

#include "workflow/PropertyListError.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace kivo {

PlistValue PlistValue::fromPropertyListObject(const nlohmann::json& object)
{
    using json = nlohmann::json;
    switch (object.type()) {
    case json::value_t::string:
        return object.get<std::string>();
    case json::value_t::binary: {
        const auto& bytes = object.get_binary();
        return Data(bytes.begin(), bytes.end());
    }
    case json::value_t::boolean:
        return object.get<bool>();
    case json::value_t::number_float:
        return object.get<double>();
    case json::value_t::number_integer:
        return object.get<std::int64_t>();
    // The JSON parser stores non-negative integers as unsigned, so an ordinary 5 arrives here too.
    // Values up to 9223372036854775807 fit; a larger one would turn negative in the cast below.
    case json::value_t::number_unsigned: {
        auto value = object.get<std::uint64_t>();
        if (value > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            throw PropertyListError::invalid("integer out of range");
        return std::int64_t(value);
    }
    case json::value_t::array: {
        Array array;
        array.reserve(object.size());
        for (const auto& element : object)
            array.push_back(fromPropertyListObject(element));
        return array;
    }
    case json::value_t::object: {
        Dictionary dictionary;
        for (const auto& [key, value] : object.items())
            dictionary.emplace(key, fromPropertyListObject(value));
        return dictionary;
    }
    default:
        throw PropertyListError::invalid("value has no property-list form");
    }
}

nlohmann::json PlistValue::propertyListObject() const
{
    using json = nlohmann::json;
    // kind() is the variant's index, so the get() of the matching type cannot be null in these
    // cases. That holds only while Kind lists the kinds in the order of the variant's
    // alternatives.
    switch (kind()) {
    case Kind::string: return *get<std::string>();
    case Kind::boolean: return *get<bool>();
    case Kind::integer: return *get<std::int64_t>();
    case Kind::real: return *get<double>();
    case Kind::date: return get<PlistDate>()->secondsSinceReferenceDate;
    // Wrapped explicitly, since a plain byte vector would become a JSON array of numbers.
    case Kind::data: return json::binary(*get<Data>());
    case Kind::array: {
        json array = json::array();
        for (const auto& element : *get<Array>())
            array.push_back(element.propertyListObject());
        return array;
    }
    case Kind::dictionary: {
        json object = json::object();
        for (const auto& [key, value] : *get<Dictionary>())
            object[key] = value.propertyListObject();
        return object;
    }
    }
    return nullptr;
}

bool operator==(const PlistValue& left, const PlistValue& right)
{
    return left.m_value == right.m_value;
}

}
