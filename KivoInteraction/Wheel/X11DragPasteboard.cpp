/*
 * Watches who owns the drag selection and reads the file URLs that owner offers. open() asks for
 * two kinds of events on one connection: owner changes and raw pointer input. pump() turns them
 * into the change count, the owner's time and a few recent input times. fileUrls() refreshes these
 * with a round trip, then tries the times in turn over a separate reader connection until one
 * gives text for parseFileUriList().
 */
#include "KivoInteraction/Wheel/X11DragPasteboard.h"

#include "Platform/PasteboardReadError.h"
#include "KivoInteraction/Wheel/X11RawInput.h"
#include "Platform/PasteboardX11Reader.h"

#include <QtCore/QString>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <algorithm>

#include <cstdlib>

namespace kivo {

// A uri-list of a few thousand files stays far below this.
static constexpr std::int64_t dragUriListLimit = 4 * 1024 * 1024;

std::unique_ptr<X11DragPasteboard> X11DragPasteboard::open()
{
    std::optional<X11Display> display = X11Display::open();
    if (!display)
        return nullptr;
    xcb_connection_t* connection = display->connection();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!extension || !extension->present)
        return nullptr;
    // XFixes expects a client to announce its version before its other requests, so this comes
    // ahead of the selection request below.
    X11Reply<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 5, 0), nullptr));
    if (!version)
        return nullptr;
    const std::uint32_t selection = display->atom("XdndSelection", false);
    xcb_xfixes_select_selection_input(connection, display->root(), selection,
        XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    // The times of recent pointer events, for sources that answer only for those.
    const std::optional<std::uint8_t> inputOpcode = selectRootRawInput(connection, display->root(),
        XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS);
    xcb_flush(connection);
    const std::uint8_t base = extension->first_event;
    auto pasteboard = std::unique_ptr<X11DragPasteboard>(new X11DragPasteboard(std::move(*display), base, selection));
    // Raw input is optional here: without it the opcode is 0, which no extension has, so pump()
    // gathers no input times.
    pasteboard->m_inputOpcode = inputOpcode.value_or(0);
    return pasteboard;
}

X11DragPasteboard::X11DragPasteboard(X11Display display, std::uint8_t xfixesEventBase, std::uint32_t selection)
    : m_display(std::move(display)), m_xfixesEventBase(xfixesEventBase), m_selection(selection)
{
}

X11DragPasteboard::~X11DragPasteboard() = default;

void X11DragPasteboard::pump()
{
    xcb_connection_t* connection = m_display.connection();
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        if ((event->response_type & 0x7f) == m_xfixesEventBase + XCB_XFIXES_SELECTION_NOTIFY) {
            auto* notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
            // An owner of None means the selection was given up, which is not counted: owner,
            // None, then a new owner raises the count by two.
            if (notify->selection == m_selection && notify->owner != XCB_NONE) {
                ++m_changeCount;
                m_ownerTime = notify->selection_timestamp;
            }
        }
        if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
            auto* raw = reinterpret_cast<xcb_input_raw_button_press_event_t*>(event);
            if (raw->extension == m_inputOpcode) {
                // Motion and button presses both land here, as their raw events share one layout.
                // A seventh time pushes out the oldest.
                m_recentInputTimes.push_back(raw->time);
                if (m_recentInputTimes.size() > 6)
                    m_recentInputTimes.pop_front();
            }
        }
        std::free(event);
    }
}

std::int64_t X11DragPasteboard::changeCount()
{
    // One round trip, so that an owner change made before this call is counted.
    roundTrip();
    return m_changeCount;
}

// The server answers in order, so events it sent before this reply are already queued when pump()
// runs. The reply's content does not matter.
void X11DragPasteboard::roundTrip()
{
    xcb_connection_t* connection = m_display.connection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    pump();
}

QList<QUrl> X11DragPasteboard::fileUrls()
{
    roundTrip(); // the latest raw events' times
    if (!m_reader) {
        m_reader = PasteboardX11Reader::connect();
        if (!m_reader)
            return {};
        m_reader->stallTimeout = std::chrono::milliseconds(300);
    }
    try {
        // Sources differ in the time they answer for: the current time, the
        // time they took the selection, or (Qt) the time of the pointer event
        // behind their last position message, which is a recent raw event's.
        std::vector<std::uint32_t> times { XCB_CURRENT_TIME, m_ownerTime };
        // Newest first, without repeats: with owner time 500 and recent times 480, 500, 510 the
        // list becomes 0, 500, 510, 480.
        for (auto time = m_recentInputTimes.rbegin(); time != m_recentInputTimes.rend(); ++time) {
            if (std::find(times.begin(), times.end(), *time) == times.end())
                times.push_back(*time);
        }
        for (std::uint32_t time : times) {
            // The first text ends the search, even if it holds no file URL. A thrown error ends it
            // too, with an empty list.
            if (std::optional<std::string> text = m_reader->read("XdndSelection", "text/uri-list", dragUriListLimit, time))
                return parseFileUriList(*text);
        }
        return {};
    } catch (const PasteboardReadError&) {
        return {};
    }
}

QList<QUrl> parseFileUriList(const std::string& text)
{
    QList<QUrl> urls;
    const QStringList lines = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QUrl url(line, QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile())
            urls.append(url);
    }
    return urls;
}

}
