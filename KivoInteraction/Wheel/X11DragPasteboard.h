#pragma once

#include "KivoInteraction/Wheel/DragPasteboard.h"
#include "Platform/X11Display.h"

#include <deque>
#include <memory>

namespace kivo {

class PasteboardX11Reader;

// The drag selection of the X desktop (XdndSelection). Every drag in any
// application makes its source the selection's owner; XFixes tells us each new
// owner, which is the change count. The offer is read as text/uri-list over a
// reader connection of its own, asked at the time the owner took the selection
// (a drag source answers for its drag's own time only), with a short stall limit: the source answers
// from its drag loop, and a source that does not answer must not hold up the wheel.
class X11DragPasteboard final : public DragPasteboard {
public:
    // Null without a display or without XFixes.
    static std::unique_ptr<X11DragPasteboard> open();
    ~X11DragPasteboard() override;

    std::int64_t changeCount() override;
    QList<QUrl> fileUrls() override;

    // Drains the owner-change events that have arrived.
    void pump();
    void roundTrip();

private:
    X11DragPasteboard(X11Display display, std::uint8_t xfixesEventBase, std::uint32_t selection);

    X11Display m_display;
    std::uint8_t m_xfixesEventBase;
    std::uint32_t m_selection;
    std::int64_t m_changeCount = 0;
    std::uint32_t m_ownerTime = 0; // when the current owner took the selection
    std::uint8_t m_inputOpcode = 0;
    std::deque<std::uint32_t> m_recentInputTimes; // raw pointer events, oldest first
    std::unique_ptr<PasteboardX11Reader> m_reader;
};

// The URLs of a text/uri-list (RFC 2483: CRLF lines, '#' comments); only file URLs.
QList<QUrl> parseFileUriList(const std::string& text);

}
