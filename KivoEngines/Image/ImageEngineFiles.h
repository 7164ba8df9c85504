#pragma once

#include "KivoCore/Jobs/FileOperation.h"

#include <QtCore/QUrl>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kivo {

// What the image engines share around their items: the item's path and name,
// and the per-item loop with its cancellation and progress.
namespace ImageEngineFiles {

std::filesystem::path localPath(const QUrl& url);
// The last path component, as errors name a file.
std::string fileName(const QUrl& url);

// Runs `one` on every item in order: a cancellation check before each, the
// progress (i + 1) / n after each; the first error ends the run. An empty
// request gives an empty list and no progress.
std::vector<QUrl> forEachItem(const OperationRequest& request, const ProgressFunction& progress,
    const std::function<QUrl(const FileItem&)>& one);

// The size of a file as the file system reports it.
std::int64_t fileSize(const std::filesystem::path& path);

}

}
