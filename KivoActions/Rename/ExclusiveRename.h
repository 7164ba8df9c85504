#pragma once

#include <QtCore/QUrl>

namespace kivo {

// Renames one item (file, link or folder) to a name that must be free: an
// existing item there makes the call fail instead of being replaced
// (renameat2 with RENAME_NOREPLACE). Both must be on one file system. Throws
// std::system_error with the call's errno.
void renameExclusively(const QUrl& from, const QUrl& to);

}
