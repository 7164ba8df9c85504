/*
 * Paints a checkable button as a sliding switch; QAbstractButton keeps the state and handles the
 * input.
 */
#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsSwitch.h"

#include "PlissaCore/PlissaAppearance.h"
#include "PlissaCore/PlissaChrome.h"

#include <QtGui/QPainter>

namespace kivo {

VeskSettingsSwitch::VeskSettingsSwitch(const QString& accessibleName, bool on, QWidget* parent)
    : QAbstractButton(parent)
{
    // Must come before setChecked, which does nothing on a button that is not checkable.
    setCheckable(true);
    setChecked(on);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(accessibleName);
    setFixedSize(sizeHint());
}

void VeskSettingsSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 40×24 the track is 38×20 from (1, 2) and the knob 16 across, with its left edge at 3 when
    // off and 21 when on.
    const QRectF track = QRectF(rect()).adjusted(1, 2, -1, -2);
    const bool dark = PlissaAppearance::isDark();
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? PlissaChrome::accent().color()
                                 : (dark ? QColor(255, 255, 255, 50) : QColor(0, 0, 0, 45)));
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const double knob = track.height() - 4;
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(PlissaChrome::focusRing().color(), 2));
        // The ring runs one pixel outside the track, so its radius grows by one too, from 10 to
        // 11.
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), track.height() / 2 + 1, track.height() / 2 + 1);
    }
}

}
