#include "workflow/VeskMigrationPayload.h"

#include "workflow/PropertyList.h"
#include "workflow/PropertyListError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kivo {

std::optional<std::string> VeskMigrationPayload::readFile(const std::filesystem::path& file)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw std::system_error(errno, std::generic_category(), "open payload");
    }
    struct PayloadCloser {
        int fd;
        ~PayloadCloser() { ::close(fd); }
    } closer { fd };
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        throw std::system_error(errno, std::generic_category(), "stat payload");
    if (!S_ISREG(status.st_mode))
        throw PropertyListError::corrupt("payload is not a regular file");
    if (std::uint64_t(status.st_size) > PropertyList::maxInputBytes)
        throw PropertyListError::corrupt("payload too large");
    std::string bytes;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::system_error(errno, std::generic_category(), "read payload");
        if (n == 0)
            break;
        bytes.append(buffer, std::size_t(n));
        if (bytes.size() > PropertyList::maxInputBytes)
            throw PropertyListError::corrupt("payload too large");
    }
    return bytes;
}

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
