/*
 * Measures and paints a push button of fixed size by hand. The constructor's font serves both the
 * measured width and the drawn text, and one height constant serves both the size hint and the
 * painted frame, so measuring and painting agree.
 */
#include "KivoPermissions/PermissionBorderedButton.h"

#include "KivoDesign/KivoPaint.h"
#include "PlissaCore/PlissaChrome.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <cmath>

namespace kivo {

namespace {
constexpr double borderedButtonHeight = 26, borderedButtonPadding = 11, borderedButtonFontSize = 12.5;
}

PermissionBorderedButton::PermissionBorderedButton(const QString& title, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(KivoPaint::systemFont(borderedButtonFontSize, QFont::Medium));
}

QSize PermissionBorderedButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Rounded up so the text is not squeezed: an advance of 40.2 plus 2 * 11 gives 62.2, hence 63
    // wide and 26 high.
    return { int(std::ceil(metrics.horizontalAdvance(text()) + 2 * borderedButtonPadding)), int(borderedButtonHeight) };
}

void PermissionBorderedButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.45);
    // A widget stretched to 40 high still paints a 26-high frame, starting at (40 - 26) / 2 = 7.
    const QRectF frame(0, (height() - borderedButtonHeight) / 2, width(), borderedButtonHeight);
    QColor fill = palette().color(QPalette::Button);
    if (isDown())
        fill = PlissaChrome::inkTertiary().color();
    QColor border = PlissaChrome::inkTertiary().color();
    border.setAlphaF(0.45);
    KivoPaint::fillWithInnerBorder(painter, frame, 7, fill, border);
    if (hasFocus() && focusPolicy() != Qt::NoFocus)
        KivoPaint::drawFocusRing(painter, KivoPaint::roundedRect(frame, 7));
    painter.setPen(PlissaChrome::ink().color());
    painter.setFont(font());
    painter.drawText(frame, Qt::AlignCenter, text());
}

}
