#pragma once

#include "Platform/Error.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kivo {

// A failing call to the secret store, with the status it gave (the keychain's
// status codes: -25300 item not found, -25291 no secret service available,
// -25293 the store stayed locked) and the store's own message when it has one.
class KeychainError : public Error {
public:
    static constexpr std::int32_t itemNotFound = -25300;
    static constexpr std::int32_t notAvailable = -25291;
    static constexpr std::int32_t authorizationFailed = -25293;
    static constexpr std::int32_t internalError = -26276;

    explicit KeychainError(std::int32_t status, std::optional<std::string> systemMessage = std::nullopt);

    std::int32_t status() const { return m_status; }
    std::string errorDescription() const { return message(); }

    friend bool operator==(const KeychainError& a, const KeychainError& b) { return a.m_status == b.m_status; }

private:
    static std::string describe(std::int32_t status, const std::optional<std::string>& systemMessage);
    std::int32_t m_status;
};

}
