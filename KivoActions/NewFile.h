#pragma once

#include "KivoCore/Files/SecurityScopeLease.h"
#include "KivoCore/Jobs/LocalEffect.h"
#include "Platform/Error.h"

#include <QtCore/QUrl>

#include <memory>
#include <optional>
#include <string>

namespace kivo {

// The rules for the name a user types for a new file, and the default
// "Untitled" names.
namespace NewFileName {

// The message of the first rule the name breaks: empty once trimmed, a "/",
// ":" or NUL or exactly "." or "..", more than 255 UTF-8 bytes. Nothing when
// the name is acceptable (its spaces are kept as typed).
std::optional<std::string> validate(const std::string& name);
std::optional<std::string> validate(const std::string& baseName, const std::string& fileExtension);
// "Notes" + "md" is "Notes.md"; a base already ending in ".md" (any letter case) stays.
std::string fileName(const std::string& baseName, const std::string& fileExtension);
// Untitled.<ext>, Untitled 2.<ext>, ... : the first name nothing in the folder has.
std::string defaultName(const QUrl& folder, const std::string& fileExtension);

}

// A name the rules refuse (domain "NewFileCreator", code 1).
class NewFileError : public Error {
public:
    using Error::Error;
    static constexpr const char* domain = "NewFileCreator";
    static constexpr int code = 1;
};

struct NewFileResult {
    QUrl url;
    LocalEffect effect; // a published copy of the template, for undo
};

namespace NewFileCreator {

// Creates `name` in `directory` from the template file, never replacing an
// existing item, with the times of its creation and the template's mode.
// Throws NewFileError before touching the disk for a bad name, else the file
// system's error (EEXIST when the name is taken; the existing item stays).
NewFileResult create(const QUrl& templateURL, const QUrl& directory, const std::string& name,
    std::shared_ptr<const SecurityScopeLease> retaining = nullptr);

}

}
