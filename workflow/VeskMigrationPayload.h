#pragma once

#include "workflow/PlistValue.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// What the cutover carries of the product's own preferences into the shared
// container: "migration/vesk-v1.plist", a binary property list that the settings
// import at launch applies to the new defaults.
struct VeskMigrationPayload {
    std::int64_t version = 1;
    PlistValue::Dictionary preferences; // the legacy "vesk." keys under their full names
    std::optional<std::string> outputFolderPath;
    bool wasEnabled = false;

    VeskMigrationPayload(PlistValue::Dictionary preferences, std::optional<std::string> outputFolderPath, bool wasEnabled)
        : preferences(std::move(preferences))
        , outputFolderPath(std::move(outputFolderPath))
        , wasEnabled(wasEnabled)
    {
    }

    std::string encode() const;
    // Any version reads; the caller decides which it accepts. A missing or
    // mistyped field throws PropertyListError::readCorrupt.
    static VeskMigrationPayload decode(std::string_view bytes);
    // The payload file's bytes, or none when there is no file. Never read
    // through a link (std::system_error), nor a non-regular file (a FIFO does
    // not block the open) or one past the property list's size bound
    // (PropertyListError::readCorrupt).
    static std::optional<std::string> readFile(const std::filesystem::path& file);

    friend bool operator==(const VeskMigrationPayload&, const VeskMigrationPayload&) = default;
};

}
