/*
 * Turns the migration payload into a binary property list and back, and reads its file under a
 * size limit. Encoding and decoding share the same four keys, of which only the output folder path
 * may be absent. Bytes from readFile are meant to go through decode, which checks the presence and
 * kind of each field before building a payload.
 */
#include "workflow/VeskMigrationPayload.h"

#include "workflow/PropertyList.h"
#include "workflow/PropertyListError.h"

#include "Platform/RegularFile.h"

#include <fcntl.h>

namespace kivo {

std::optional<std::string> VeskMigrationPayload::readFile(const std::filesystem::path& file)
{
    try {
        std::vector<std::uint8_t> bytes = readRegularFileAt(AT_FDCWD, file, std::int64_t(PropertyList::maxInputBytes), RegularFileLinks::refuse);
        return std::string(bytes.begin(), bytes.end());
    } catch (const NotARegularFileError&) {
        throw PropertyListError::corrupt("payload is not a regular file");
    } catch (const RegularFileLimitError&) {
        throw PropertyListError::corrupt("payload too large");
    } catch (const std::filesystem::filesystem_error& error) {
        // Only a missing file becomes an empty result. Other errors, such as denied access, go on
        // to the caller, so an unreadable payload is not mistaken for one that was never written.
        if (error.code() == std::errc::no_such_file_or_directory)
            return std::nullopt;
        throw;
    }
}

std::string VeskMigrationPayload::encode() const
{
    PlistValue::Dictionary root {
        { "version", version },
        { "preferences", preferences },
        { "wasEnabled", wasEnabled },
    };
    // The key is left out when there is no path, which decode reads back as none; an empty path
    // would still be written.
    if (outputFolderPath)
        root.emplace("outputFolderPath", *outputFolderPath);
    return PropertyList::encodeBinary(root);
}

VeskMigrationPayload VeskMigrationPayload::decode(std::string_view bytes)
{
    PlistValue root = PropertyList::decode(bytes);
    const auto* fields = root.get<PlistValue::Dictionary>();
    if (!fields)
        throw PropertyListError::corrupt("payload is not a dictionary");
    auto field = [&](const char* key) -> const PlistValue* {
        auto it = fields->find(key);
        return it == fields->end() ? nullptr : &it->second;
    };
    auto required = [&](const char* key) -> const PlistValue& {
        if (const PlistValue* value = field(key))
            return *value;
        throw PropertyListError::corrupt(std::string("missing ") + key);
    };
    // A missing key throws inside required(), while a value of another kind gives a null pointer,
    // caught by the check below. The pointers refer into root and stay valid only as long as it
    // does.
    const auto* version = required("version").get<std::int64_t>();
    const auto* preferences = required("preferences").get<PlistValue::Dictionary>();
    const auto* wasEnabled = required("wasEnabled").get<bool>();
    if (!version || !preferences || !wasEnabled)
        throw PropertyListError::corrupt("payload field of the wrong kind");
    std::optional<std::string> outputFolderPath;
    if (const PlistValue* path = field("outputFolderPath")) {
        if (!path->get<std::string>())
            throw PropertyListError::corrupt("outputFolderPath is not text");
        outputFolderPath = *path->get<std::string>();
    }
    VeskMigrationPayload payload(*preferences, outputFolderPath, *wasEnabled);
    // The constructor leaves version at 1, so the number read must be set afterwards; otherwise a
    // version 2 file would pass as version 1.
    payload.version = *version;
    return payload;
}

}
