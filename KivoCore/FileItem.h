#pragma once

#include "KivoCore/FileKind.h"

#include <QtCore/QUrl>

#include <cstdint>
#include <optional>
#include <string>

namespace kivo {

// A file handed to an operation: where it is, what sort it is, and its size
// when the file system reports one.
struct FileItem {
    QUrl url;
    FileKind kind = FileKind::other;
    std::optional<std::int64_t> fileSize;

    FileItem(QUrl url, FileKind kind, std::optional<std::int64_t> fileSize)
        : url(std::move(url)), kind(kind), fileSize(fileSize) { }

    // Asks the file system whether the URL is a folder and how large it is.
    // Never fails: what it cannot learn stays absent.
    explicit FileItem(const QUrl& url);

    std::string fileExtension() const { return lowercasedPathExtension(url); }
    // Only a reported size of 0 is known to be empty.
    bool isKnownEmpty() const { return fileSize.has_value() && *fileSize == 0; }

    bool operator==(const FileItem&) const = default;
};

}
