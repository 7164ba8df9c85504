#pragma once

#include "KivoCore/Jobs/FileOperation.h"

#include <QtCore/QUrl>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// What the image engines share around their outputs: a temporary file or
// folder that goes away whatever happens, the move of a finished output to its
// named place, and the per-item loop with its cancellation and progress.
namespace ImageEngineFiles {

// A path in the system temporary folder, named by a fresh UUID (a file with
// the extension, or a folder without), removed when this goes, ignoring errors.
class TemporaryPath {
public:
    static TemporaryPath file(std::string_view extension);
    // The folder is created (with missing parents); a failure is thrown.
    static TemporaryPath folder();
    ~TemporaryPath();
    TemporaryPath(TemporaryPath&& other) noexcept;
    TemporaryPath(const TemporaryPath&) = delete;
    TemporaryPath& operator=(const TemporaryPath&) = delete;
    TemporaryPath& operator=(TemporaryPath&&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    explicit TemporaryPath(std::filesystem::path path) : m_path(std::move(path)) { }
    std::filesystem::path m_path;
};

std::filesystem::path localPath(const QUrl& url);
// The last path component, as errors name a file.
std::string fileName(const QUrl& url);

// Moves `produced` to the name the namer gives for `source` with the new
// extension and tag, in `folder` or beside the source; the placer's errors.
QUrl place(const std::filesystem::path& produced, const QUrl& source, const std::string& extension,
    std::optional<std::string> tag, const std::optional<QUrl>& folder);

// Runs `one` on every item in order: a cancellation check before each, the
// progress (i + 1) / n after each; the first error ends the run. An empty
// request gives an empty list and no progress.
std::vector<QUrl> forEachItem(const OperationRequest& request, const ProgressFunction& progress,
    const std::function<QUrl(const FileItem&)>& one);

// The size of a file as the file system reports it.
std::int64_t fileSize(const std::filesystem::path& path);

}

}
