/*
 * Turns raw X events and pointer queries into the wheel's button, modifier, key and drag input.
 * pump() drains the connection, counts key presses and queues left-button events, which
 * deliverPending() later hands to the handler from the event loop. It runs when the socket has
 * data and also after each round trip, since waiting for a reply can pull events in. A left press
 * starts a timer that samples the pointer for drags; the release stops it.
 */
#include "KivoInteraction/Wheel/X11WheelInput.h"

#include "KivoInteraction/Wheel/ModifierEdgeDetector.h"
#include "KivoInteraction/Wheel/X11RawInput.h"

#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>

namespace kivo {

std::unique_ptr<X11WheelInput> X11WheelInput::open()
{
    std::optional<X11Display> display = X11Display::open();
    if (!display)
        return nullptr;
    xcb_connection_t* connection = display->connection();
    const std::optional<std::uint8_t> opcode = selectRootRawInput(connection, display->root(),
        XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE);
    if (!opcode)
        return nullptr;
    auto input = std::unique_ptr<X11WheelInput>(new X11WheelInput(std::move(*display), *opcode));
    // The modifier keys must be known before the first pump(), which happens inside queryPointer()
    // on the next line; otherwise a modifier press already waiting would be counted as an ordinary
    // key.
    input->readModifierKeys();
    input->m_leftDown = (input->queryPointer().mask & XCB_BUTTON_MASK_1) != 0;
    return input;
}

X11WheelInput::X11WheelInput(X11Display display, std::uint8_t opcode)
    : m_display(std::move(display)), m_opcode(opcode)
{
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_display.connection()), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { pump(); });
    // Raw motion does not come for every pointer (not for XTest's on some
    // servers), so a move with the button held is sampled, only while it is held.
    m_dragSampler = new QTimer(m_notifier.get());
    m_dragSampler->setInterval(16);
    QObject::connect(m_dragSampler, &QTimer::timeout, [this] { sampleDrag(); });
}

// Reports a drag only when the position differs from the last one reported. The mask is checked as
// well as the release event, so sampling also ends when a query fails and gives an empty mask.
void X11WheelInput::sampleDrag()
{
    const Pointer pointer = queryPointer();
    if (!(pointer.mask & XCB_BUTTON_MASK_1)) {
        m_dragSampler->stop();
        return;
    }
    if (pointer.location != m_lastDragLocation) {
        m_lastDragLocation = pointer.location;
        if (m_handler)
            m_handler(MouseEvent::leftDragged);
    }
}

// Members go in reverse order of declaration, so the notifier, and with it the timer it owns, is
// gone before the display whose socket it watches.
X11WheelInput::~X11WheelInput() = default;

void X11WheelInput::readModifierKeys()
{
    xcb_connection_t* connection = m_display.connection();
    X11Reply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!mapping)
        return;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int length = xcb_get_modifier_mapping_keycodes_length(mapping.get());
    // The reply is a flat table with a fixed number of slots per modifier; a slot without a key
    // holds 0. Lock keys listed there are left out of the count too.
    for (int index = 0; index < length; ++index) {
        if (codes[index] != 0)
            m_modifierKeys.insert(codes[index]);
    }
}

void X11WheelInput::pump()
{
    xcb_connection_t* connection = m_display.connection();
    // Drained until empty, because xcb may read several events from the socket at once and the
    // notifier would not fire for those already in its queue.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        std::optional<MouseEvent> mouse;
        if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
            auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
            if (generic->extension == m_opcode) {
                switch (generic->event_type) {
                case XCB_INPUT_RAW_KEY_PRESS: {
                    auto* key = reinterpret_cast<xcb_input_raw_key_press_event_t*>(event);
                    if (!m_modifierKeys.count(static_cast<std::uint8_t>(key->detail)))
                        ++m_keyDownCount;
                    break;
                }
                case XCB_INPUT_RAW_BUTTON_PRESS:
                    if (reinterpret_cast<xcb_input_raw_button_press_event_t*>(event)->detail == 1) {
                        m_leftDown = true;
                        mouse = MouseEvent::leftDown;
                        m_dragSampler->start();
                    }
                    break;
                case XCB_INPUT_RAW_BUTTON_RELEASE:
                    if (reinterpret_cast<xcb_input_raw_button_release_event_t*>(event)->detail == 1) {
                        m_leftDown = false;
                        mouse = MouseEvent::leftUp;
                        m_dragSampler->stop();
                    }
                    break;
                default:
                    break;
                }
            }
        }
        std::free(event);
        if (mouse)
            m_pending.push_back(*mouse);
    }
    // Delivered from the event loop, never from inside a sampling call, so a
    // handler cannot run in the middle of the wheel's own poll.
    if (!m_pending.empty() && !m_deliveryScheduled) {
        m_deliveryScheduled = true;
        QTimer::singleShot(0, m_notifier.get(), [this] { deliverPending(); });
    }
}

void X11WheelInput::deliverPending()
{
    // Cleared first, so that events arriving while a handler runs can schedule another delivery.
    // Each event is copied and removed before its handler is called, because the handler may query
    // the pointer and so add to this queue. The loop then delivers those as well, and the extra
    // call finds nothing to do.
    m_deliveryScheduled = false;
    while (!m_pending.empty()) {
        const MouseEvent event = m_pending.front();
        m_pending.pop_front();
        if (m_handler)
            m_handler(event);
    }
}

X11WheelInput::Pointer X11WheelInput::queryPointer()
{
    xcb_connection_t* connection = m_display.connection();
    X11Reply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, m_display.root()), nullptr));
    // Waiting for the reply may have queued events the socket will not announce again.
    pump();
    // A failed query reads as no buttons, no modifiers and the position (0, 0).
    if (!reply)
        return {};
    return { reply->mask, QPoint(reply->root_x, reply->root_y) };
}

std::uint32_t X11WheelInput::pressedMouseButtons()
{
    return (queryPointer().mask & XCB_BUTTON_MASK_1) ? 1 : 0;
}

std::uint32_t X11WheelInput::modifierFlags()
{
    const std::uint16_t mask = queryPointer().mask;
    // X modifiers are mapped by role: Control becomes command and Mod4 becomes control. Shift and
    // Control with the left button held give the mask 0x105, which yields shift and command; the
    // button's bit 0x100 is ignored.
    std::uint32_t flags = 0;
    if (mask & XCB_MOD_MASK_SHIFT)
        flags |= ModifierFlag::shift;
    if (mask & XCB_MOD_MASK_4)
        flags |= ModifierFlag::control;
    if (mask & XCB_MOD_MASK_1)
        flags |= ModifierFlag::option;
    if (mask & XCB_MOD_MASK_CONTROL)
        flags |= ModifierFlag::command;
    return flags;
}

std::uint32_t X11WheelInput::keyDownCount()
{
    // The round trip brings in every raw event the server sent before it.
    xcb_connection_t* connection = m_display.connection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    pump();
    return m_keyDownCount;
}

QPoint X11WheelInput::pointerLocation()
{
    return queryPointer().location;
}

void X11WheelInput::setMouseHandler(std::function<void(MouseEvent)> handler)
{
    // An empty function ends the monitoring: events are still drained and keys counted, but queued
    // mouse events are dropped on delivery. Events still waiting go to the handler set at that
    // moment.
    m_handler = std::move(handler);
}

}
