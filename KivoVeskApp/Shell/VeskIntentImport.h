#pragma once

#include <QtCore/QList>
#include <QtCore/QUrl>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kivo {

// One file handed over by an automation (a script, a desktop's shortcut
// runner): a file on disk, or only its bytes with a name, and the MIME type
// it declares, if any.
struct VeskIntentFile {
    std::optional<std::filesystem::path> file;
    std::string name;
    std::optional<std::string> declaredType; // a MIME type
    std::string data;                        // used when there is no file
};

// Brings each handed-over file to a readable local image file and opens it
// with the strict opener, one after the other. Files usable where they are
// open from there; the others are written into a staging folder that is
// private to the user (0700, under the runtime folder), one numbered folder
// per file, and the folder is removed when the import ends, however it ends.
namespace VeskIntentImport {

using OpenFiles = std::function<void(const QList<QUrl>&)>;

// Throws VeskOpenError corruptFile for an empty list or a declared type that
// is no image, CancelledError when `cancelled` answers true before a file, and
// whatever writing or the opener throws. Files opened before stay open.
void importFiles(const std::vector<VeskIntentFile>& files, const OpenFiles& open,
    const std::function<bool()>& cancelled = {}, std::optional<std::filesystem::path> stagingParent = std::nullopt);

// The name a staged file gets: the last component of the given name, with the
// declared type's preferred extension when the name's own does not give that
// type. Throws VeskOpenError corruptFile for a name with no usable last
// component ("", ".", ".." or one ending in "/").
std::string stagedName(const VeskIntentFile& file);

}

}
