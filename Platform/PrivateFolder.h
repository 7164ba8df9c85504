#pragma once

#include <filesystem>
#include <string>

namespace kivo {

// Per-user folders for everything the app keeps in a temporary, cache, shared or
// support location. Each is created with mode 0700; a folder that already exists
// but is a link, belongs to someone else, or may be written by group or others is
// refused. One of ours that others may only read or enter is made 0700 again.
class PrivateFolder {
public:
    // Creates path (and missing parents, which get 0700 too) or checks the one there.
    // Throws std::filesystem::filesystem_error (EACCES/EPERM/ENOTDIR) when refused.
    static std::filesystem::path ensure(const std::filesystem::path& path);

    // The app's own folders under the XDG base folders, e.g. $XDG_CACHE_HOME/kivo-vesk
    // (an XDG variable counts only when it is an absolute path; otherwise ~/.cache,
    // ~/.local/share, ~/.local/state, ~/.config). Each call goes through ensure(), so
    // the folder exists on return, and a refused folder throws as ensure() does.
    static std::filesystem::path runtime(); // $XDG_RUNTIME_DIR, else cache()/run
    static std::filesystem::path cache();
    static std::filesystem::path data();
    static std::filesystem::path state();
    static std::filesystem::path config();

    static constexpr const char* appFolderName = "kivo-vesk";
};

}
