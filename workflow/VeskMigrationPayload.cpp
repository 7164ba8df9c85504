#include "workflow/VeskMigrationPayload.h"

#include "workflow/PropertyList.h"
#include "workflow/PropertyListError.h"

namespace kivo {

std::string VeskMigrationPayload::encode() const
{
    PlistValue::Dictionary root {
        { "version", version },
        { "preferences", preferences },
        { "wasEnabled", wasEnabled },
    };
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
    payload.version = *version;
    return payload;
}

}
