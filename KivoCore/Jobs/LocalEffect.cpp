/*
 * Identifies files by device and inode, codes that identity as JSON, and works out what a recorded
 * change amounts to. capture() and fromJson() either return a full identity or throw.
 * committedKind() and remappings() both rely on the placement and the source deletion, which
 * together tell a completed move from one that left its source behind.
 */
#include "KivoCore/Jobs/LocalEffect.h"

#include "KivoCore/KivoCoreStrings.h"

#include <QtCore/QFile>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace kivo {

LocalResourceIdentity LocalResourceIdentity::capture(const QUrl& url)
{
    const std::string path = QFile::encodeName(url.toLocalFile()).toStdString();
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        throw std::filesystem::filesystem_error("Cannot read the item's identity", path, std::error_code(errno, std::generic_category()));
    return { std::uint64_t(info.st_dev), std::uint64_t(info.st_ino) };
}

nlohmann::ordered_json LocalResourceIdentity::json() const
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["volumeNumber"] = volumeNumber;
    object["fileNumber"] = fileNumber;
    return object;
}

LocalResourceIdentity LocalResourceIdentity::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        throw LocalResourceIdentityDecodingError(coreLocalized("The data couldn’t be read because it isn’t in the correct format."));
    auto member = [&json](const char* name) {
        auto found = json.find(name);
        if (found == json.end())
            throw LocalResourceIdentityDecodingError(coreLocalized("The data couldn’t be read because it is missing."));
        // A number that is not a whole non-negative one is no file number.
        if (found->is_number_unsigned())
            return found->get<std::uint64_t>();
        // A json value built in code from the int 5 is stored as signed, while 5 parsed from text
        // is unsigned; both are accepted. -1 and 2.0 are refused.
        if (found->is_number_integer() && found->get<std::int64_t>() >= 0)
            return std::uint64_t(found->get<std::int64_t>());
        throw LocalResourceIdentityDecodingError(coreLocalized("The data couldn’t be read because it isn’t in the correct format."));
    };
    // Braces evaluate left to right, so a problem with volumeNumber is the one reported when both
    // members are bad.
    return { member("volumeNumber"), member("fileNumber") };
}

std::optional<LocalEffect::Kind> LocalEffect::committedKind() const
{
    if (placement != Placement::published)
        return std::nullopt;
    // Anything but a confirmed deletion counts as a copy, including a deletion that was not
    // requested.
    if (kind == Kind::move && sourceDeletion != SourceDeletion::deleted)
        return Kind::copy;
    return kind;
}

std::vector<LocalURLRemapping> LocalEffectEvent::remappings() const
{
    std::vector<LocalURLRemapping> result;
    for (const LocalEffect& effect : effects) {
        if (effect.placement != LocalEffect::Placement::published)
            continue;
        // A copy leaves the original in place, so its URL needs no replacement.
        bool itemMoved = effect.kind == LocalEffect::Kind::rename
            || (effect.kind == LocalEffect::Kind::move && effect.sourceDeletion == LocalEffect::SourceDeletion::deleted);
        if (!itemMoved)
            continue;
        // For a move from a to b, forward gives a to b and inverse gives b to a; the order of the
        // effects stays the same.
        if (direction == Direction::forward)
            result.push_back({ effect.originalURL, effect.resultingURL });
        else
            result.push_back({ effect.resultingURL, effect.originalURL });
    }
    return result;
}

}
