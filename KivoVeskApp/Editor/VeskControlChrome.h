#pragma once

#include "PlissaCore/PlissaAppearance.h"

#include <QtGui/QColor>
#include <QtCore/QRectF>

class QPainter;

namespace kivo {

// Everything a bar control's tile shows of its state.
struct VeskControlState {
    bool enabled = true;
    bool primary = false;
    bool selected = false;
    bool pressed = false;
    bool open = false;
    bool hovering = false;
    bool focused = false;
    bool operator==(const VeskControlState&) const = default;
};

struct VeskChromeColours {
    QColor foreground;
    QColor fill;
    QColor outline;
    bool operator==(const VeskChromeColours&) const = default;
};

// The one place every bar control takes its look from: a 32-point rounded
// tile whose ink, fill and outline follow the state (first matching row wins:
// disabled, primary, selected, pressed or open, hovering, plain).
namespace VeskControlChrome {
inline constexpr double tileHeight = 32;
inline constexpr double cornerRadius = 7;
VeskChromeColours colours(const VeskControlState& state, AppearanceMatch appearance);
// Fill, inner outline and, when focused, the ring 3 points outside `tile`.
void paint(QPainter& painter, const QRectF& tile, const VeskControlState& state, AppearanceMatch appearance);
// The same with colours already chosen (a hover or press mid-way).
void paint(QPainter& painter, const QRectF& tile, const VeskChromeColours& colours, bool focused,
    AppearanceMatch appearance);
// Whether the control reports itself selected to accessibility.
inline bool reportsSelected(const VeskControlState& state) { return state.enabled && state.selected; }
}

}
