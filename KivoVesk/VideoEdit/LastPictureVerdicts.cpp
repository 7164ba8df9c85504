/*
 * Remembers in memory, for all threads, whether a stream's last picture was whole. Verdicts are
 * matched on the whole identity, so a file changed on disk no longer finds its old one, which ages
 * out of the list.
 */
#include "KivoVesk/VideoEdit/LastPictureVerdicts.h"

#include <sys/stat.h>

#include <deque>
#include <mutex>
#include <utility>

namespace kivo::LastPictureVerdicts {

namespace {

// The files a user has open at once, and a few more.
constexpr std::size_t keptVerdicts = 32;

struct Kept {
    std::mutex lock;
    std::deque<std::pair<FileIdentity, bool>> verdicts;
};

Kept& kept()
{
    static Kept shared;
    return shared;
}

}

std::optional<FileIdentity> identify(const std::string& path, int stream)
{
    // stat takes a plain path: "file:/a.mov" becomes "/a.mov".
    const std::string local = path.rfind("file:", 0) == 0 ? path.substr(5) : path;
    struct stat status {};
    if (local.empty() || ::stat(local.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileIdentity { static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino), status.st_size,
        static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec, stream };
}

std::optional<bool> find(const FileIdentity& file)
{
    Kept& shared = kept();
    std::lock_guard guard(shared.lock);
    for (const auto& [identity, whole] : shared.verdicts)
        if (identity == file)
            return whole;
    // Not known yet, unlike a stored false.
    return std::nullopt;
}

void keep(const FileIdentity& file, bool lastWhole)
{
    Kept& shared = kept();
    std::lock_guard guard(shared.lock);
    // Search and insertion share one lock, so two threads cannot add the same identity twice.
    for (auto& [identity, whole] : shared.verdicts)
        if (identity == file) {
            whole = lastWhole;
            return;
        }
    shared.verdicts.emplace_back(file, lastWhole);
    // The 33rd verdict pushes out the earliest added; updating one does not renew its place.
    if (shared.verdicts.size() > keptVerdicts)
        shared.verdicts.pop_front();
}

}
