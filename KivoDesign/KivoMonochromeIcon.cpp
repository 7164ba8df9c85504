/*
 * Shows a tinted symbol in a fixed square widget. The constructor reduces an unusable size to
 * zero, and painting then does nothing. The tint is kept as a token and resolved at each paint, so
 * an appearance change needs only a repaint.
 */
#include "KivoDesign/KivoMonochromeIcon.h"

#include "KivoDesign/KivoAccessibility.h"
#include "KivoDesign/KivoPaint.h"
#include "PlissaCore/PlissaSymbolImage.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// Rounds up so a fractional size still fits: 16.5 needs 17 pixels. NaN, infinity, zero and
// negatives give 0.
int sideOf(double size)
{
    return std::isfinite(size) && size > 0 ? static_cast<int>(std::ceil(size)) : 0;
}

}

KivoMonochromeIcon::KivoMonochromeIcon(PlissaSymbol symbol, double size, PlissaColor tint, QWidget* parent)
    : QWidget(parent)
    , m_symbol(std::move(symbol))
    , m_size(sideOf(size) > 0 ? size : 0)
    , m_tint(tint)
{
    KivoAccessibility::hide(this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sideOf(m_size), sideOf(m_size));
}

QSize KivoMonochromeIcon::sizeHint() const
{
    return { sideOf(m_size), sideOf(m_size) };
}

void KivoMonochromeIcon::paintEvent(QPaintEvent*)
{
    if (m_size <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Resolved now, for the appearance in force, into one fixed colour.
    QColor color = m_tint.color();
    // Rendered at device resolution to stay sharp: size 16 at a ratio of 1.5 asks for 24 pixels.
    int pixels = static_cast<int>(std::ceil(m_size * devicePixelRatioF()));
    QImage glyph = PlissaSymbolImage::tintedImage(m_symbol, color, pixels);
    if (glyph.isNull())
        return;
    // Centres the exact size in the rounded-up widget, so 16.5 in 17 leaves 0.25 on each side.
    QRectF frame((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    painter.drawImage(frame, glyph);
}

void KivoMonochromeIcon::changeEvent(QEvent* event)
{
    if (KivoPaint::isAppearanceChange(event))
        update();
    QWidget::changeEvent(event);
}

}
