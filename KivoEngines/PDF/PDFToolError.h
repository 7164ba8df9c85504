#pragma once

#include "Platform/Error.h"

#include <cstdint>
#include <string>

namespace kivo {

// Why compressing, merging or splitting a PDF failed.
class PDFToolError : public Error {
public:
    enum class Case { writeFailed, pageUnavailable, compressionFilterUnavailable, tookTooLong };

    static PDFToolError writeFailed(const std::string& fileName);
    static PDFToolError pageUnavailable(const std::string& fileName, std::int64_t pageNumber);
    static PDFToolError compressionFilterUnavailable();
    // Ghostscript ran past its time limit on the file: nothing is said of the
    // PDF itself, only that the work on it took too long.
    static PDFToolError tookTooLong(const std::string& fileName);

    Case errorCase() const { return m_case; }
    const std::string& fileName() const { return m_fileName; }
    std::int64_t pageNumber() const { return m_pageNumber; }

    bool operator==(const PDFToolError& other) const
    {
        return m_case == other.m_case && m_fileName == other.m_fileName && m_pageNumber == other.m_pageNumber;
    }

private:
    PDFToolError(Case errorCase, std::string message, std::string fileName = {}, std::int64_t pageNumber = 0)
        : Error(std::move(message)), m_case(errorCase), m_fileName(std::move(fileName)), m_pageNumber(pageNumber) { }

    Case m_case;
    std::string m_fileName;
    std::int64_t m_pageNumber;
};

}
