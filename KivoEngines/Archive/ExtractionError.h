#pragma once

#include "Platform/Error.h"

#include <cstdint>
#include <string>

namespace kivo {

// What archive extraction reports. File names are last path components.
class ExtractionError : public Error {
public:
    enum class Case { failed, unsafePath, tooLarge, passwordProtected, listingTooLarge, tooManyEntries, noRoom, tookTooLong };

    static ExtractionError failed(std::string fileName, std::string detail);
    static ExtractionError unsafePath(std::string component);
    static ExtractionError tooLarge(std::uint64_t byteCount);
    static ExtractionError passwordProtected();
    static ExtractionError listingTooLarge();
    static ExtractionError tooManyEntries();
    // The archive `fileName` needs at least `needed` bytes free on a volume
    // that has `available`.
    static ExtractionError noRoom(std::string fileName, std::uint64_t needed, std::uint64_t available);
    // The system extractor ran past its time limit on the archive `fileName`.
    static ExtractionError tookTooLong(std::string fileName);

    // Details of failed that the extraction gives of its own.
    static constexpr const char* sizeUndetermined = "The archive's expanded size could not be determined.";
    static constexpr const char* extractorRejected = "The system extractor rejected the archive.";

    Case errorCase() const { return m_case; }
    const std::string& text() const { return m_text; }     // file name or path component
    const std::string& detail() const { return m_detail; } // failed only
    std::uint64_t byteCount() const { return m_byteCount; } // tooLarge and noRoom (needed)
    std::uint64_t available() const { return m_available; } // noRoom only

    friend bool operator==(const ExtractionError& a, const ExtractionError& b)
    {
        return a.m_case == b.m_case && a.m_text == b.m_text && a.m_detail == b.m_detail && a.m_byteCount == b.m_byteCount
            && a.m_available == b.m_available;
    }

private:
    ExtractionError(Case errorCase, const std::string& message) : Error(message), m_case(errorCase) { }
    Case m_case;
    std::string m_text;
    std::string m_detail;
    std::uint64_t m_byteCount = 0;
    std::uint64_t m_available = 0;
};

// A byte count as the file-size style shows it ("1.5 GB").
std::string fileSizeText(std::uint64_t byteCount);

}
