/*
 * Turns a recognition choice into its saved JSON bytes and back, and checks its language against
 * the installed ones. encode reaches to_json and decode reaches from_json through nlohmann::json's
 * lookup by argument type, so both must agree on the key names. Decoding checks only the JSON's
 * shape; whether the language is installed is a separate step, validate.
 */
#include "KivoEngines/TextRecognition/OCROptions.h"

#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/TextRecognition/TesseractSession.h"
#include "Platform/BoundedJson.h"

#include <algorithm>

namespace kivo {

namespace {

const char* ocrErrorText(OCRError::Case errorCase)
{
    switch (errorCase) {
    case OCRError::Case::unsupportedLanguage: return "The selected recognition language is not installed on this computer.";
    case OCRError::Case::unreadableImage: return "The image could not be read for text recognition.";
    case OCRError::Case::unreadablePDF: return "The PDF could not be read for text recognition.";
    case OCRError::Case::lockedPDF: return "Unlock the PDF before recognizing text.";
    case OCRError::Case::invalidPage: return "The PDF page has invalid dimensions.";
    }
    return "";
}

}

OCRError::OCRError(Case errorCase)
    : Error(engineString(ocrErrorText(errorCase)))
    , m_case(errorCase)
{
}

std::vector<std::string> OCROptions::supportedLanguages()
{
    return TesseractSession::installedLanguages();
}

void OCROptions::validate() const
{
    // Without a language the installed list is not asked for, so no recognizer has to start.
    if (!language)
        return;
    validateAgainst(supportedLanguages());
}

void OCROptions::validateAgainst(const std::vector<std::string>& languages) const
{
    // The comparison is exact, so "ENG" does not match "eng".
    if (language && std::find(languages.begin(), languages.end(), *language) == languages.end())
        throw OCRError(OCRError::Case::unsupportedLanguage);
}

void to_json(nlohmann::json& json, const OCROptions& options)
{
    json = nlohmann::json::object();
    if (options.language)
        json["language"] = *options.language;
    json["usesLanguageCorrection"] = options.usesLanguageCorrection;
}

void from_json(const nlohmann::json& json, OCROptions& options)
{
    // The object may already hold a language, which a missing or null key would otherwise leave in
    // place.
    options.language.reset();
    if (json.contains("language") && !json.at("language").is_null())
        options.language = json.at("language").get<std::string>();
    // A missing key makes at() throw, so the default of true never fills in for it.
    const auto& correction = json.at("usesLanguageCorrection");
    if (!correction.is_boolean())
        throw nlohmann::json::type_error::create(302, "usesLanguageCorrection must be a Boolean", &correction);
    options.usesLanguageCorrection = correction.get<bool>();
}

std::vector<std::uint8_t> OCROptions::encode() const
{
    const std::string text = nlohmann::json(*this).dump();
    return { text.begin(), text.end() };
}

OCROptions OCROptions::decode(const std::vector<std::uint8_t>& bytes)
{
    return parseBoundedJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())).get<OCROptions>();
}

}
