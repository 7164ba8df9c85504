#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace kivo {

class Pasteboard;
struct PasteboardItem;

// The one record of what the app itself put on each clipboard: every write of
// ours (the editor's copy and raw copy, the eyedropper's colour, an upload's
// link) goes through `write`, and whoever watches the clipboard for other
// applications' content asks `isOwnWrite` so that our copies are never taken
// for theirs. Process-wide, main thread only.
class AppClipboardWrites {
public:
    static AppClipboardWrites& shared();

    // Replaces the clipboard's contents with `item` and remembers the change
    // count right after; false (nothing recorded) when the write was refused.
    [[nodiscard]] bool write(Pasteboard& pasteboard, const PasteboardItem& item);
    // True while the clipboard still holds our last write; a count that moved
    // on forgets it, as the content is no longer ours.
    bool isOwnWrite(const Pasteboard& pasteboard);

    void forgetAllForTesting() { m_changeCounts.clear(); }

private:
    std::map<std::string, std::int64_t> m_changeCounts; // by clipboard name
};

}
