/*
 * Carries a validation failure as a case, a field label and a ready message; the private
 * constructor leaves the three factories as the way to build one from outside.
 */
#pragma once

#include "Platform/Error.h"

#include <string>

namespace kivo {

// Why upload settings cannot become a storage configuration.
class UploadSettingsError : public Error {
public:
    enum class Case { missing, invalidEndpoint, invalidPublicURL };

    // label: the field's label, already localised.
    static UploadSettingsError missing(std::string label) { return UploadSettingsError(Case::missing, std::move(label)); }
    // No label is needed, as the case alone decides the message.
    static UploadSettingsError invalidEndpoint() { return UploadSettingsError(Case::invalidEndpoint, {}); }
    static UploadSettingsError invalidPublicURL() { return UploadSettingsError(Case::invalidPublicURL, {}); }

    Case kind() const { return m_case; }
    const std::string& label() const { return m_label; }
    std::string errorDescription() const { return message(); }

    // Compares case and label, which together determine the message built by describe().
    friend bool operator==(const UploadSettingsError& a, const UploadSettingsError& b)
    {
        return a.m_case == b.m_case && a.m_label == b.m_label;
    }

private:
    UploadSettingsError(Case kind, std::string label);
    static std::string describe(Case kind, const std::string& label);
    Case m_case;
    std::string m_label;
};

}
