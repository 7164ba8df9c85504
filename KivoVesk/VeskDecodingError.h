#pragma once

#include "Platform/Error.h"

#include <string>

namespace kivo {

// A JSON form of the document model could not be decoded. The case tells the
// kinds of failure apart; the description says what was wrong.
class VeskDecodingError : public Error {
public:
    enum class Case {
        keyNotFound,   // a required member is missing
        typeMismatch,  // a value has the wrong JSON type (or an enumeration has the wrong number of keys)
        valueNotFound, // a value is null or an array is too short
        dataCorrupted, // a value has the right type but no meaning (an unknown raw value)
    };

    VeskDecodingError(Case errorCase, std::string description, std::string codingPath = {});

    Case errorCase() const { return m_case; }
    const std::string& description() const { return m_description; }
    // Dotted member path of the value that failed, "" for the top.
    const std::string& codingPath() const { return m_codingPath; }

private:
    Case m_case;
    std::string m_description;
    std::string m_codingPath;
};

}
