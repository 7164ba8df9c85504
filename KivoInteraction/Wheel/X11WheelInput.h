#pragma once

#include "KivoInteraction/Wheel/WheelSystemInput.h"
#include "Platform/X11Display.h"

#include <deque>
#include <memory>
#include <set>

class QSocketNotifier;
class QTimer;

namespace kivo {

// The desktop's input through XInput 2 raw events selected on the root window:
// they reach us whichever application holds a grab (a drag source does), and
// selecting them takes nothing from that application. Buttons, modifiers and
// the pointer come from QueryPointer; key presses are counted from raw key
// events, leaving out the keys that are modifiers. A drag is a move of the
// pointer while the left button is held, sampled 60 times a second only then.
class X11WheelInput final : public WheelSystemInput {
public:
    // Null without a display or without XInput 2.2.
    static std::unique_ptr<X11WheelInput> open();
    ~X11WheelInput() override;

    std::uint32_t pressedMouseButtons() override;
    std::uint32_t modifierFlags() override;
    std::uint32_t keyDownCount() override;
    QPoint pointerLocation() override;
    void setMouseHandler(std::function<void(MouseEvent)> handler) override;
    bool isMonitoring() const override { return static_cast<bool>(m_handler); }

    // Handles the raw events that have arrived.
    void pump();

private:
    X11WheelInput(X11Display display, std::uint8_t opcode);
    void readModifierKeys();
    struct Pointer {
        std::uint16_t mask = 0;
        QPoint location;
    };
    Pointer queryPointer();
    void deliverPending();
    void sampleDrag();

    X11Display m_display;
    std::uint8_t m_opcode;
    std::set<std::uint8_t> m_modifierKeys;
    std::uint32_t m_keyDownCount = 0;
    bool m_leftDown = false;
    std::function<void(MouseEvent)> m_handler;
    std::deque<MouseEvent> m_pending;
    bool m_deliveryScheduled = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer* m_dragSampler = nullptr;
    QPoint m_lastDragLocation;
};

}
