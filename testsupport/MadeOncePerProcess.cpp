/*
 * Keeps one table per process from key to made file and serves requests by copying from it. The
 * first request for a key has `make` write the file into a shared temporary folder; later ones go
 * straight to the copy.
 */
#include "testsupport/MadeOncePerProcess.h"

#include "testsupport/TemporaryFolder.h"

#include <map>
#include <mutex>
#include <system_error>

namespace kivo::test {

namespace {

struct MadeFiles {
    std::mutex guard;
    TemporaryFolder folder;
    std::map<std::string, std::filesystem::path> byKey;
};

MadeFiles& madeFiles()
{
    static MadeFiles made;
    return made;
}

} // namespace

bool copyMadeOncePerProcess(const std::string& key, const std::filesystem::path& file,
    const std::function<bool(const std::filesystem::path&)>& make)
{
    auto& made = madeFiles();
    // Held while `make` runs, so two threads cannot both make one key; `make` must not call back
    // here, as the mutex is not recursive.
    const std::lock_guard lock(made.guard);
    // The caller's extension is kept, and is part of the key: a peer may
    // choose the file's format by it.
    const std::string extension = file.extension().string();
    const std::string keyAndExtension = key + '\n' + extension;
    auto found = made.byKey.find(keyAndExtension);
    if (found == made.byKey.end()) {
        // Named by the number of files made so far, such as 0.mp4, then 1.mp4.
        const auto stored = made.folder.path() / (std::to_string(made.byKey.size()) + extension);
        if (!make(stored) || !std::filesystem::exists(stored))
            return false;
        found = made.byKey.emplace(keyAndExtension, stored).first;
    }
    std::error_code error;
    std::filesystem::copy_file(found->second, file, std::filesystem::copy_options::overwrite_existing, error);
    return !error;
}

} // namespace kivo::test
