#include "PlissaSettings/KeyCap.h"

#include "PlissaCore/PlissaChrome.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {
constexpr double horizontalPadding = 9;
constexpr double verticalPadding = 4;

double digitCell(const QFontMetricsF& metrics)
{
    double widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit)
        widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(digit)));
    return widest;
}
}

KeyCap::KeyCap(const QString& text, QWidget* parent) : QWidget(parent), m_text(text)
{
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KeyCap::setText(const QString& text)
{
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

double KeyCap::textWidth(const QString& text, const QFont& font)
{
    const QFontMetricsF metrics(font);
    const double cell = digitCell(metrics);
    double width = 0;
    for (QChar c : text)
        width += c.isDigit() && c.unicode() < 128 ? cell : metrics.horizontalAdvance(c);
    return width;
}

QSize KeyCap::sizeHint() const
{
    const QFontMetricsF metrics(font());
    return QSize(int(std::ceil(textWidth(m_text, font()) + 2 * horizontalPadding)),
        int(std::ceil(metrics.height() + 2 * verticalPadding)));
}

void KeyCap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const double radius = bounds.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(PlissaChrome::hairline().color());
    painter.drawRoundedRect(bounds, radius, radius);

    // Digits are centred in cells of one width, so "10" and "88" line up.
    const QFontMetricsF metrics(font());
    const double cell = digitCell(metrics);
    double x = (bounds.width() - textWidth(m_text, font())) / 2;
    const double baseline = (bounds.height() - metrics.height()) / 2 + metrics.ascent();
    painter.setPen(PlissaChrome::ink().color());
    for (QChar c : m_text) {
        const bool digit = c.isDigit() && c.unicode() < 128;
        const double advance = metrics.horizontalAdvance(c);
        const double width = digit ? cell : advance;
        painter.drawText(QPointF(x + (width - advance) / 2, baseline), QString(c));
        x += width;
    }
}

}
