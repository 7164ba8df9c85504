#pragma once

#include "KivoCore/Files/SecurityScopeLease.h"
#include "Platform/Error.h"

#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kivo {

// A file's volume and its number there: how undo proves it is about to touch
// the same item, and how a folder already saved is recognised.
struct LocalResourceIdentity {
    std::uint64_t volumeNumber = 0;
    std::uint64_t fileNumber = 0;

    // Reads the device and inode of the path (links are not followed). Throws
    // std::filesystem::filesystem_error when the item cannot be read.
    static LocalResourceIdentity capture(const QUrl& url);
    bool operator==(const LocalResourceIdentity&) const = default;

    // The JSON form, as undo records and saved destinations keep it: an object
    // with "volumeNumber" then "fileNumber", unsigned integers.
    nlohmann::ordered_json json() const;
    // Both members are needed, as unsigned 64-bit integers; other members are
    // ignored. Throws LocalResourceIdentityDecodingError.
    static LocalResourceIdentity fromJson(const nlohmann::json& json);
};

class LocalResourceIdentityDecodingError : public Error {
public:
    using Error::Error;
};

// nlohmann::json coding, so that records holding an identity code it too.
inline void to_json(nlohmann::json& json, const LocalResourceIdentity& identity) { json = identity.json(); }
inline void to_json(nlohmann::ordered_json& json, const LocalResourceIdentity& identity) { json = identity.json(); }
inline void from_json(const nlohmann::json& json, LocalResourceIdentity& identity) { identity = LocalResourceIdentity::fromJson(json); }
inline void from_json(const nlohmann::ordered_json& json, LocalResourceIdentity& identity)
{
    identity = LocalResourceIdentity::fromJson(nlohmann::json::parse(json.dump()));
}

// One file-system change a job made: a rename, move or copy, with what undo
// needs to reverse it and to follow the item.
struct LocalEffect {
    enum class Kind { rename, move, copy };
    enum class Placement { notPlaced, published, noOp };
    enum class SourceDeletion { notRequested, deleted, originalKept };

    QUuid id;
    Kind kind = Kind::copy;
    QUrl originalURL;
    QUrl resultingURL;
    Placement placement = Placement::notPlaced;
    SourceDeletion sourceDeletion = SourceDeletion::notRequested;
    std::optional<LocalResourceIdentity> resourceIdentity;
    std::optional<LocalResourceIdentity> originalResourceIdentity;
    std::shared_ptr<const SecurityScopeLease> scopeLease; // compared by identity
    std::optional<std::vector<std::uint8_t>> undoFingerprint;
    std::optional<LocalResourceIdentity> originalParentIdentity;

    // What the effect amounts to on disk: nothing unless published; a move
    // whose source is still there is a copy.
    std::optional<Kind> committedKind() const;
    bool operator==(const LocalEffect&) const = default;
};

struct LocalURLRemapping {
    QUrl oldURL;
    QUrl newURL;
    bool operator==(const LocalURLRemapping&) const = default;
};

struct LocalEffectEvent {
    enum class Direction { forward, inverse };

    QUuid jobID;
    std::vector<LocalEffect> effects;
    Direction direction = Direction::forward;

    // Which URLs moved where: published renames and completed moves only, in
    // effect order; reversed for an undo.
    std::vector<LocalURLRemapping> remappings() const;
};

}
