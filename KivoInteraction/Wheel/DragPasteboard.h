#pragma once

#include <QtCore/QList>
#include <QtCore/QUrl>

#include <cstdint>
#include <optional>
#include <utility>

namespace kivo {

// The system's drag selection as the wheel sees it: a change count that moves
// whenever a new drag takes it, and the file URLs it offers.
class DragPasteboard {
public:
    virtual ~DragPasteboard() = default;
    virtual std::int64_t changeCount() = 0;
    // The offered file URLs (non-file URLs left out); empty when none or unreadable.
    virtual QList<QUrl> fileUrls() = 0;
};

// Reads the file URLs of the drag selection only when its change count moved.
class DragPasteboardReader {
public:
    explicit DragPasteboardReader(DragPasteboard& pasteboard) : m_pasteboard(&pasteboard) { }

    struct Result {
        std::int64_t changeCount;
        QList<QUrl> urls;
    };
    // None when the count equals `seenCount` (the offer is not touched then);
    // a changed selection without files gives an empty list.
    std::optional<Result> read(std::int64_t seenCount) const;
    DragPasteboard& pasteboard() const { return *m_pasteboard; }

private:
    DragPasteboard* m_pasteboard;
};

}
