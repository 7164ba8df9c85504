#pragma once

#include "Platform/Defaults.h"
#include "workflow/SharedUploadConfiguration.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

struct MigrationResult {
    // Components that failed in this run, in the order they failed, each once.
    std::vector<MigrationComponent> failures;
    friend bool operator==(const MigrationResult&, const MigrationResult&) = default;
};

// Carries the product's legacy settings into the family's shared store, once per
// component; safe to run again at any time. Markers and the last run's failures
// live in the shared suite; the product's own preferences go to a payload file in
// the container that the settings import reads at launch.
//
// Our Defaults store writes every change to disk as it is made and a shared suite
// re-reads another process's changes, so there is no separate "persist" step.
struct VeskCutoverMigrator {
    using LegacySecret = std::function<std::optional<std::string>()>;
    // Turns a stored folder bookmark into a path; throws when it cannot.
    using ResolveBookmark = std::function<std::string(const Defaults::Data&)>;

    std::filesystem::path root;
    std::shared_ptr<Defaults> shared;
    std::shared_ptr<Defaults> legacy; // only read
    std::shared_ptr<SharedUploadConfiguration> configuration;
    LegacySecret legacySecret;
    ResolveBookmark resolveBookmark;

    static constexpr const char* issueKey = "migration.issue.v1";
    static std::string markerKey(MigrationComponent component);
    static std::filesystem::path payloadURL(const std::filesystem::path& root);

    // Throws std::system_error only when "migration.lock" cannot be opened or
    // locked; every component's own error ends up in the result.
    MigrationResult migrate() const;

private:
    class Run;
};

}
