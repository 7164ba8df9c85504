/*
 * Paints the state marks of a recording input over the ordinary bar button. setInputState keeps
 * two flags and asks for a repaint, and paintEvent turns them into a dot or a badge, never both.
 */
#include "KivoVeskApp/Recording/VeskRecordingInputToggle.h"

#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaIcon.h"
#include "PlissaCore/PlissaSymbolImage.h"

#include <QtGui/QPainter>

#include <cmath>

namespace kivo {

VeskRecordingInputToggle::VeskRecordingInputToggle(const QString& symbolName, QWidget* parent)
    : VeskBarButton(parent)
{
    setSymbol(PlissaSymbol(symbolName.toStdString()), 14);
    setFixedSize(32, 32);
}

void VeskRecordingInputToggle::setInputState(bool on, bool permissionRequired)
{
    m_on = on;
    m_permissionRequired = permissionRequired;
    // Missing permission wins over the selected look, while isOn() still answers what was set.
    setSelectedState(on && !permissionRequired);
    update();
}

void VeskRecordingInputToggle::paintEvent(QPaintEvent* event)
{
    VeskBarButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(0, (height() - 32) / 2.0, width(), 32);
    if (m_on && !m_permissionRequired) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(PlissaChrome::accent().color());
        // On the 32-point tile this spans 14.5 to 17.5 across and 27 to 30 down.
        painter.drawEllipse(QRectF(tile.center().x() - 1.5, tile.bottom() - 3 - 2, 3, 3));
    }
    if (m_permissionRequired) {
        const QRectF badge(tile.right() - 10 + 1, tile.top() - 1, 10, 10);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PlissaChrome::surface().color());
        // A disc one point larger all round sets the badge off from the button beneath.
        painter.drawEllipse(badge.adjusted(-1, -1, 1, 1));
        // Rendered in device pixels to stay sharp: a ratio of 1.25 gives 13.
        const int pixels = int(std::ceil(10 * devicePixelRatioF()));
        painter.drawImage(badge, PlissaSymbolImage::tintedImage(PlissaSymbol(PlissaIcon::warning), PlissaChrome::warning().color(), pixels));
    }
}

}
