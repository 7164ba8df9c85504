#pragma once

#include "Platform/Error.h"

#include <string>

namespace kivo {

// Why a document could not be converted; names the source by its file name.
class DocumentConversionError : public Error {
public:
    enum class Case { unreadable, encodeFailed, tookTooLong };

    static DocumentConversionError unreadable(const std::string& name);
    static DocumentConversionError encodeFailed(const std::string& name);
    // A converter program (LibreOffice, pandoc) ran past its time limit.
    static DocumentConversionError tookTooLong(const std::string& name);

    Case errorCase() const { return m_case; }
    const std::string& name() const { return m_name; }
    bool operator==(const DocumentConversionError& other) const { return m_case == other.m_case && m_name == other.m_name; }

private:
    DocumentConversionError(Case errorCase, std::string message, std::string name)
        : Error(std::move(message)), m_case(errorCase), m_name(std::move(name)) { }

    Case m_case;
    std::string m_name;
};

}
