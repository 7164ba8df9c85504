#pragma once

#include <QtCore/QUrl>

#include <filesystem>
#include <string>

namespace kivo {

// A private file or folder in the temporary directory, named by a fresh
// UUID, that is removed (with everything in it) on every way out of the scope
// that owns it; a failed removal is ignored. After the item was moved into
// place the removal finds nothing.
class EngineScratch {
public:
    // "<temporary directory>/<UUID>[.<extension>]"; nothing is created.
    static EngineScratch file(const std::string& extension);
    // The folder "<temporary directory>/<UUID>", created. Throws std::filesystem::filesystem_error.
    static EngineScratch folder();

    ~EngineScratch();
    EngineScratch(EngineScratch&& other) noexcept : m_path(std::move(other.m_path)) { other.m_path.clear(); }
    EngineScratch(const EngineScratch&) = delete;
    EngineScratch& operator=(const EngineScratch&) = delete;
    EngineScratch& operator=(EngineScratch&&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    QUrl url() const;

private:
    explicit EngineScratch(std::filesystem::path path) : m_path(std::move(path)) { }
    std::filesystem::path m_path;
};

}
