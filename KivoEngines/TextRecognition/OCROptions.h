#pragma once

#include "Platform/Error.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

// The failures of text recognition.
class OCRError : public Error {
public:
    enum class Case { unsupportedLanguage, unreadableImage, unreadablePDF, lockedPDF, invalidPage };
    explicit OCRError(Case errorCase);
    Case errorCase() const { return m_case; }
    friend bool operator==(const OCRError& a, const OCRError& b) { return a.m_case == b.m_case; }

private:
    Case m_case;
};

// The text recognizer itself cannot start (its language data is missing or damaged).
class TextRecognizerError : public Error {
public:
    using Error::Error;
};

// What text recognition reads: one language by the recognizer's identifier
// ("eng", "deu", "chi_sim"), or none for every installed language; and
// whether its dictionaries correct what it reads.
struct OCROptions {
    std::optional<std::string> language;
    bool usesLanguageCorrection = true;

    bool operator==(const OCROptions&) const = default;

    // The languages this machine can recognize, in the recognizer's order
    // ("osd", which finds orientation rather than text, is not one). Asked
    // afresh each time. Throws TextRecognizerError.
    static std::vector<std::string> supportedLanguages();
    // Passes at once without a language; otherwise throws
    // OCRError::unsupportedLanguage unless the language is listed exactly.
    void validate() const;
    // The check of validate() against a list already fetched.
    void validateAgainst(const std::vector<std::string>& languages) const;

    // The saved form: {"language":"eng","usesLanguageCorrection":true}, the
    // language left out when absent. Reading takes a missing or null language
    // as absent and requires the Boolean; what does not read throws the JSON
    // reader's own error.
    std::vector<std::uint8_t> encode() const;
    static OCROptions decode(const std::vector<std::uint8_t>& bytes);
};

void to_json(nlohmann::json& json, const OCROptions& options);
void from_json(const nlohmann::json& json, OCROptions& options);

}
