#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <functional>
#include <memory>

namespace kivo {

// Where a Defaults suite keeps its values: a JSON file, or nowhere (in memory).
// Values cross this seam as a JSON object in its stored form (data as
// {"$data": "<base64>"}); Defaults converts to and from bytes.
class DefaultsBackend {
public:
    virtual ~DefaultsBackend() = default;

    // The stored object; an empty object when nothing is stored or the store is unreadable.
    virtual nlohmann::json load() = 0;
    // Replaces the stored object. Throws std::filesystem::filesystem_error when it cannot.
    virtual void store(const nlohmann::json& values) = 0;
    // Keeps writers in other processes out until the returned object is destroyed,
    // so that a read-change-write of the whole store is one step.
    virtual std::shared_ptr<void> lockForUpdate() { return nullptr; }
    // True when someone else changed the store since the last load() or store().
    virtual bool changedElsewhere() const { return false; }
    // Calls onChange (on the main thread) when the store may have been changed
    // elsewhere; the returned object stops watching when destroyed.
    virtual std::shared_ptr<void> watch(std::function<void()> onChange) { return nullptr; }
};

// A suite file. With ensurePrivateFolder the file's folder is created (or checked)
// as a private folder before every read and write.
std::unique_ptr<DefaultsBackend> makeFileDefaultsBackend(const std::filesystem::path& file, bool ensurePrivateFolder = false);
std::unique_ptr<DefaultsBackend> makeMemoryDefaultsBackend();

}
