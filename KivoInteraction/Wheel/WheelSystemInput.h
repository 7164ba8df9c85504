#pragma once

#include <QtCore/QPoint>

#include <cstdint>
#include <functional>

namespace kivo {

// The system-wide pointer and keyboard state the wheel samples while files are
// dragged in any application, and the left-button events it watches.
class WheelSystemInput {
public:
    enum class MouseEvent { leftDown, leftUp, leftDragged };

    virtual ~WheelSystemInput() = default;
    // Bit 0: the left button.
    virtual std::uint32_t pressedMouseButtons() = 0;
    // ModifierFlag bits (Shift, Super as control, Alt as option, Ctrl as command).
    virtual std::uint32_t modifierFlags() = 0;
    // Presses of keys other than modifiers, anywhere on the desktop.
    virtual std::uint32_t keyDownCount() = 0;
    // Global desktop coordinates.
    virtual QPoint pointerLocation() = 0;
    // Left-button events of every application, delivered on the main thread;
    // an empty function stops the delivery.
    virtual void setMouseHandler(std::function<void(MouseEvent)> handler) = 0;
    virtual bool isMonitoring() const = 0;
};

}
