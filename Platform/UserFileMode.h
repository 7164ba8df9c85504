#pragma once

#include <filesystem>

namespace kivo {

// The permissions a new file of the user gets where it is created plainly:
// read and write for all, less the process's umask (0644 under umask 022).
// Files staged under a private name start at 0600 and get these before they
// are moved into place.
std::filesystem::perms userFilePermissions();

}
