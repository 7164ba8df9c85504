#pragma once

#include "KivoActions/Upload/KeychainError.h"

#include <map>
#include <optional>
#include <string>

namespace kivo {

// One secret string per account, kept by the desktop's Secret Service (the
// login keyring), under a fixed service and an optional access group. There is
// no fallback: without a secret service every call fails with KeychainError.
// Calls block until the service answers; run them off the main thread.
struct KeychainStore {
    std::string service;
    std::optional<std::string> accessGroup;

    // The attributes that identify the item of an account.
    std::map<std::string, std::string> baseQuery(const std::string& account) const;

    std::optional<std::string> read(const std::string& account) const;
    void write(const std::string& value, const std::string& account) const;
    void remove(const std::string& account) const; // "delete": a missing item is no error

    friend bool operator==(const KeychainStore&, const KeychainStore&) = default;
};

}
