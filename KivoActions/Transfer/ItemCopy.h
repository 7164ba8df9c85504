#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kivo {

// Copies of files, links and folder trees for the file actions and their undo:
// a link is copied as a link, a regular file with its bytes, mode, extended
// attributes and (unless told otherwise) modification time, a folder with all
// of that for every entry. Nothing existing is ever replaced: the target must
// not exist. Anything else in a tree (a FIFO, a socket, a device) fails the
// copy. A failed copy removes what it made. Throws std::system_error.
namespace ItemCopy {

enum class Times { preserve, fresh };

void copy(const std::filesystem::path& from, const std::filesystem::path& to, Times times = Times::preserve);

// The names in a folder, hidden ones included, without "." and "..", in
// listing order. Throws std::filesystem::filesystem_error.
std::vector<std::string> entryNames(const std::filesystem::path& folder);

// Whether two items hold the same thing: the same kind, the same bytes for
// files, the same target for links, the same names and contents, entry by
// entry, for folders. Unreadable items are not the same.
bool sameContents(const std::filesystem::path& first, const std::filesystem::path& second);

}

}
