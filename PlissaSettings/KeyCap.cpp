/*
 * Draws a capsule around a short text in which the digits 0 to 9 share one cell width. Measuring
 * and painting both split the text into grapheme clusters and apply the same width rule, so the
 * size given to the layout fits what is drawn. A change to the rule in one has to be made in the
 * other.
 */
#include "PlissaSettings/KeyCap.h"

#include "PlissaCore/PlissaChrome.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>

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

// The text as the reader sees it: one piece per grapheme cluster, so an
// accent stays on its letter and a character beyond the basic plane (or a
// flag, or a toned emoji) is never split into UTF-16 units.
QStringList keyCapClusters(const QString& text)
{
    QStringList clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // toNextBoundary gives -1 once the end is passed, so an empty text yields no clusters and a
    // width of 0.
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end > start)
            clusters << text.mid(start, end - start);
        start = end;
    }
    return clusters;
}

bool isKeyCapDigit(const QString& cluster)
{
    // The size test comes first, so the index is valid and a digit carrying a combining accent
    // keeps its own advance.
    return cluster.size() == 1 && cluster[0] >= QLatin1Char('0') && cluster[0] <= QLatin1Char('9');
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
    // The size hint depends on the text, so the layout has to ask again; update() repaints even
    // when the size stays the same.
    updateGeometry();
    update();
}

double KeyCap::textWidth(const QString& text, const QFont& font)
{
    const QFontMetricsF metrics(font);
    const double cell = digitCell(metrics);
    double width = 0;
    for (const QString& cluster : keyCapClusters(text))
        width += isKeyCapDigit(cluster) ? cell : metrics.horizontalAdvance(cluster);
    return width;
}

QSize KeyCap::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Rounding up keeps a fraction from being cut off: a text of 20.3 needs 20.3 + 18 = 38.3 and
    // gets 39.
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
    for (const QString& cluster : keyCapClusters(m_text)) {
        const double advance = metrics.horizontalAdvance(cluster);
        const double width = isKeyCapDigit(cluster) ? cell : advance;
        // A narrow digit is centred in its cell: with a cell of 8 and an advance of 5 it starts
        // 1.5 further right. For other clusters the shift is 0.
        painter.drawText(QPointF(x + (width - advance) / 2, baseline), cluster);
        x += width;
    }
}

}
