#pragma once

#include <QtCore/QUrl>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// The sort of file an operation is handed, decided by the lower-cased extension.
enum class FileKind {
    image,
    video,
    audio,
    pdf,
    document,
    slides,
    spreadsheet,
    ebook,
    subtitle,
    archive,
    folder,
    other,
};

inline constexpr std::array<FileKind, 12> allFileKinds {
    FileKind::image, FileKind::video, FileKind::audio, FileKind::pdf,
    FileKind::document, FileKind::slides, FileKind::spreadsheet, FileKind::ebook,
    FileKind::subtitle, FileKind::archive, FileKind::folder, FileKind::other,
};

std::string_view rawValue(FileKind kind);
// Exactly the twelve case names (case-sensitive); nothing for any other text.
std::optional<FileKind> fileKindFromRawValue(std::string_view raw);

// The classifier: "rtfd" is a document even as a folder, other folders are
// folders, then the extension tables, then the system's MIME catalogue
// (image, video or audio types only; everything else is `other`).
FileKind fileKind(const QUrl& url, bool isDirectory);

// The last extension of the URL's last path component, lower-cased; empty without one.
std::string lowercasedPathExtension(const QUrl& url);

// The URL's last path component: the name of a folder URL that ends in "/"
// too ("Photos" for ".../Photos/"), "/" for the root. QUrl::fileName() gives
// an empty name for such a folder.
QString lastPathComponent(const QUrl& url);

}
