/*
 * Turns a control's state into three colours and draws a tile with them. The paint overload that
 * takes a state looks its colours up and forwards to the one that takes colours, so settled and
 * blended looks share the same drawing code. Focus travels beside the colours, because the ring is
 * drawn independently of them.
 */
#include "KivoVeskApp/Editor/VeskControlChrome.h"

#include "PlissaCore/PlissaChrome.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace kivo {

namespace {

QColor withAlpha(QColor colour, double alpha)
{
    // The alpha is scaled, not replaced: a colour at 0.5 scaled by 0.6 ends at 0.3.
    colour.setAlphaF(float(colour.alphaF() * alpha));
    return colour;
}

}

VeskChromeColours VeskControlChrome::colours(const VeskControlState& state, AppearanceMatch appearance)
{
    const QColor accent = PlissaChrome::accent().color(appearance);
    const QColor ink = PlissaChrome::ink().color(appearance);
    const QColor clear(0, 0, 0, 0);
    if (!state.enabled)
        return { withAlpha(ink, 0.3), clear, clear };
    // A primary control keeps its accent fill when selected and shows the selection by outline
    // alone. Pressed is tested before hovering, so a press under the pointer gives 0.8, not 0.9.
    if (state.primary) {
        const QColor outline = state.selected ? accent : clear;
        const double alpha = state.pressed ? 0.8 : state.hovering ? 0.9 : 1;
        return { PlissaChrome::paper().color(appearance), withAlpha(accent, alpha), outline };
    }
    if (state.selected)
        return { accent, withAlpha(accent, state.pressed ? 0.22 : 0.14), accent };
    if (state.pressed || state.open)
        return { ink, withAlpha(PlissaChrome::inkTertiary().color(appearance), 0.6), clear };
    if (state.hovering)
        return { ink, PlissaChrome::hairline().color(appearance), clear };
    return { ink, clear, clear };
}

void VeskControlChrome::paint(QPainter& painter, const QRectF& tile, const VeskControlState& state,
    AppearanceMatch appearance)
{
    paint(painter, tile, colours(state, appearance), state.focused, appearance);
}

void VeskControlChrome::paint(QPainter& painter, const QRectF& tile, const VeskChromeColours& c, bool focused,
    AppearanceMatch appearance)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (c.fill.alpha() > 0) {
        painter.setBrush(c.fill);
        painter.drawRoundedRect(tile, cornerRadius, cornerRadius);
    }
    if (c.outline.alpha() > 0) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(c.outline, 1));
        // Both the inset and the smaller radius of 6.5 follow from half the pen width, which keeps
        // the outline concentric with the fill.
        painter.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
    }
    if (focused) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(PlissaChrome::focusRing().color(appearance), 2));
        // The 2-wide pen is centred 3 outside the tile, so the ring covers 2 to 4 units beyond it
        // and needs that much room to avoid clipping. The radius is the tile's 7 plus 3.
        painter.drawRoundedRect(tile.adjusted(-3, -3, 3, 3), 10, 10);
    }
    painter.restore();
}

}
