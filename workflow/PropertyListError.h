#pragma once

#include "Platform/Error.h"

#include <string>

namespace kivo {

// A property list that cannot be read (damaged, hostile or over our limits), or a
// value that has no property-list form.
class PropertyListError : public Error {
public:
    enum class Case { readCorrupt, writeInvalid };
    PropertyListError(Case kind, const std::string& detail)
        : Error((kind == Case::readCorrupt ? "The data couldn't be read because it isn't in the correct format: "
                                           : "Property list invalid for format: ")
              + detail)
        , m_case(kind)
    {
    }
    Case kind() const { return m_case; }

    static PropertyListError corrupt(const std::string& detail) { return { Case::readCorrupt, detail }; }
    static PropertyListError invalid(const std::string& detail) { return { Case::writeInvalid, detail }; }

private:
    Case m_case;
};

}
