#pragma once

#include "Platform/Pasteboard.h"

#include <memory>

class QClipboard;

namespace kivo {

// The desktop clipboard (the X11 CLIPBOARD selection) through QClipboard. The
// change count rises once for each of our writes and once for every change of
// owner that Qt reports, so another application's copy is always seen as new
// while the notices of our own write are not counted twice.
//
// On X11, what another application offers is read with PasteboardX11Reader
// rather than through QClipboard, which takes in a whole offer before its size
// can be checked; our own contents are read from memory.
//
// Needs a QGuiApplication; main thread only.
class QtPasteboard final : public Pasteboard {
public:
    // The application's clipboard when none is given.
    explicit QtPasteboard(QClipboard* clipboard = nullptr);
    ~QtPasteboard() override;

    std::string name() const override { return "CLIPBOARD"; }
    std::int64_t changeCount() const override;
    bool writeItem(const PasteboardItem& item) override;
    void clearContents() override;
    std::vector<std::string> availableTypes() const override;
    using Pasteboard::data;
    std::optional<std::string> data(std::string_view type, std::int64_t maximumBytes) const override;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}
