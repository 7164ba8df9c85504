#pragma once

#include "Platform/Error.h"

#include <cstdint>
#include <string>

namespace kivo {

// Why a PDF could not be turned into images, text or a document. The message
// names the PDF by its file name, extension included.
class PDFConversionError : public Error {
public:
    enum class Case { unreadable, encrypted, renderFailed, encodeFailed, pageTooLarge };

    static PDFConversionError unreadable(const std::string& name);
    static PDFConversionError encrypted(const std::string& name);
    static PDFConversionError renderFailed(const std::string& name);
    static PDFConversionError encodeFailed(const std::string& name);
    static PDFConversionError pageTooLarge(const std::string& name, std::int64_t pageNumber);

    Case errorCase() const { return m_case; }
    const std::string& name() const { return m_name; }
    std::int64_t pageNumber() const { return m_pageNumber; }

    bool operator==(const PDFConversionError& other) const
    {
        return m_case == other.m_case && m_name == other.m_name && m_pageNumber == other.m_pageNumber;
    }

private:
    PDFConversionError(Case errorCase, std::string message, std::string name, std::int64_t pageNumber = 0)
        : Error(std::move(message)), m_case(errorCase), m_name(std::move(name)), m_pageNumber(pageNumber) { }

    Case m_case;
    std::string m_name;
    std::int64_t m_pageNumber;
};

}
