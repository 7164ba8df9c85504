#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kivo {

class Pasteboard;

// What the app itself last put on each clipboard: the clipboard's name with its
// change count right after our write. The recent-captures watcher asks it so
// that our own copies are never taken for new images. Process-wide, main thread.
class AppWrittenChangeCounts {
public:
    static AppWrittenChangeCounts& shared();

    // Called right after a successful write of ours.
    void recordWrite(const Pasteboard& pasteboard);
    // True while the clipboard still holds our last write; a count that moved
    // on drops the entry, as the content is no longer ours.
    bool isOwnWrite(const Pasteboard& pasteboard);

    std::optional<std::int64_t> changeCount(const std::string& pasteboardName) const;
    void removeAllForTesting() { m_counts.clear(); }

private:
    std::map<std::string, std::int64_t> m_counts;
};

}
