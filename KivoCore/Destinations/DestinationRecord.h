#pragma once

#include "KivoCore/Files/SecurityScopeLease.h"
#include "KivoCore/Recipes/RecipeModel.h"
#include "Platform/Error.h"

#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

// One saved destination folder as stored under "kivo.r3.destinations".
struct DestinationRecord {
    QUuid id;
    std::string displayName;
    std::vector<std::uint8_t> bookmarkData; // empty until a restored destination is reconnected
    bool isFavorite = false;
    std::optional<std::int64_t> favoriteOrder;
    std::optional<ReferenceDate> lastSuccessfulUse;
    std::optional<std::string> displayPath;
    std::optional<std::string> unavailableReason; // never stored

    nlohmann::json toJson() const;
    // Throws RecordDecodingError.
    static DestinationRecord fromJson(const nlohmann::json& json);
    bool operator==(const DestinationRecord&) const = default;
};

// How a destination travels in a settings backup: its plain path instead of its bookmark.
struct BackupDestination {
    QUuid id;
    std::string displayName;
    std::string path;
    bool isFavorite = false;
    std::optional<std::int64_t> favoriteOrder;
    std::optional<ReferenceDate> lastSuccessfulUse;

    nlohmann::json toJson() const;
    // The first four keys are required; a null optional is absent. Throws RecordDecodingError.
    static BackupDestination fromJson(const nlohmann::json& json);
    bool operator==(const BackupDestination&) const = default;
};

// A resolved destination held open while a job writes into it.
struct DestinationLease {
    QUuid id;
    QUrl url;
    std::shared_ptr<const SecurityScopeLease> scopeLease;
};

class DestinationError : public Error {
public:
    enum class Case { notFound, reconnectRequired, referencedByPreset, duplicateDestination, notDirectory };

    static DestinationError notFound(const QUuid& id);
    static DestinationError reconnectRequired(const QUuid& id, const std::string& reason);
    static DestinationError referencedByPreset(const QUuid& id);
    static DestinationError duplicateDestination(const QUuid& other);
    static DestinationError notDirectory();

    Case errorCase() const { return m_case; }
    const QUuid& id() const { return m_id; }
    const std::string& reason() const { return m_reason; }

private:
    DestinationError(Case errorCase, std::string message, QUuid id = {}, std::string reason = {})
        : Error(std::move(message)), m_case(errorCase), m_id(id), m_reason(std::move(reason)) { }
    Case m_case;
    QUuid m_id;
    std::string m_reason;
};

// Bookmarks of folders. Outside a sandbox a bookmark is the folder's absolute
// path; it is stale when the path no longer leads to the folder it named.
class DestinationBookmarkAccess {
public:
    struct Resolved {
        QUrl url;
        bool isStale = false;
    };
    virtual ~DestinationBookmarkAccess() = default;
    virtual std::vector<std::uint8_t> create(const QUrl& folder) const = 0;
    // Throws std::filesystem::filesystem_error when nothing can be resolved.
    virtual Resolved resolve(const std::vector<std::uint8_t>& bookmark) const = 0;
};

class PathBookmarks : public DestinationBookmarkAccess {
public:
    std::vector<std::uint8_t> create(const QUrl& folder) const override;
    Resolved resolve(const std::vector<std::uint8_t>& bookmark) const override;
};

}
