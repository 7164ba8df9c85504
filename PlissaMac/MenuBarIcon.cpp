/*
 * Paints the tray icon in code: the mark's path is filled into a transparent image, the badge for
 * the current state is cut out of it and drawn in a corner, and the results at several pixel sizes
 * are gathered into one QIcon. The status icon object keeps mark, state and theme name; its
 * setters store a value and then redraw everything through refresh(). In the idle state with a
 * theme name set, the drawn icon is wrapped in an engine that reports that name and still paints
 * the drawing.
 */
#include "PlissaMac/MenuBarIcon.h"

#include "PlissaCore/PlissaAppearance.h"
#include "PlissaCore/PlissaSymbolImage.h"

#include <QPainter>
#include <QPainterPath>
#include <QIconEngine>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <cmath>
#include <numbers>

namespace kivo {

namespace MenuBarIcon {

double clampedFraction(double fraction)
{
    // NaN compares false with everything, so without its own test it would slip past both range
    // checks and end up in the pie's sweep angle.
    if (std::isnan(fraction) || fraction < 0)
        return 0;
    if (fraction > 1)
        return 1;
    return fraction;
}

namespace {

void clearEllipse(QPainter& painter, const QRectF& rect)
{
    painter.save();
    // Clear mode makes the covered pixels transparent whatever the brush colour. The surrounding
    // save and restore bring back the caller's ink brush, which the attention dot relies on right
    // afterwards.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setBrush(Qt::black);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(rect);
    painter.restore();
}

void drawBadge(QPainter& painter, const MenuBarIconState& state, const QColor& ink)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    switch (state.kind) {
    case MenuBarIconState::Kind::progress: {
        // A free disc in the bottom-right corner, a ring, and a pie that
        // starts at twelve o'clock and grows clockwise.
        clearEllipse(painter, QRectF(11, 11, 7, 7));
        painter.setPen(QPen(ink, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(12, 12, 5, 5));
        const double f = clampedFraction(state.fraction);
        // At 0 only the empty ring is left.
        if (f > 0) {
            QPainterPath pie;
            pie.moveTo(14.5, 14.5);
            // Qt measures angles counterclockwise from three o'clock, so 90 is twelve o'clock and
            // a negative sweep runs clockwise. With f = 0.25 the sweep is -90 and the pie ends at
            // three o'clock.
            pie.arcTo(QRectF(12, 12, 5, 5), 90, -360 * f);
            pie.closeSubpath();
            painter.setPen(Qt::NoPen);
            painter.setBrush(ink);
            painter.drawPath(pie);
        }
        break;
    }
    case MenuBarIconState::Kind::idle:
        break;
    case MenuBarIconState::Kind::paused:
        clearEllipse(painter, QRectF(11.5, 11, 6.5, 7));
        painter.fillRect(QRectF(12.5, 12, 1.5, 5), ink);
        painter.fillRect(QRectF(15.5, 12, 1.5, 5), ink);
        break;
    case MenuBarIconState::Kind::attention:
        // The hole is one point wider than the dot on each side, which keeps a clear rim between
        // badge and mark.
        clearEllipse(painter, QRectF(12, 0, 6, 6));
        painter.drawEllipse(QRectF(13, 1, 4, 4));
        break;
    }
}

}

QImage render(const TemplateMark& mark, const MenuBarIconState& state, const QColor& ink, double scale)
{
    // Rounded, not truncated: icon() passes pixels / side, and 18 * (22 / 18.0) may land just
    // below 22.
    const int pixels = int(std::lround(side * scale));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    if (mark.path) {
        QPainterPath path = mark.path(QRectF(1, 1, 16, 16));
        path.setFillRule(mark.fillRule.isEOFilled ? Qt::OddEvenFill : Qt::WindingFill);
        painter.fillPath(path, ink);
    }
    // The badge has to follow the mark, because it erases part of what is already painted.
    drawBadge(painter, state, ink);
    painter.end();
    // Set only after painting. QPainter applies an image's pixel ratio by itself, so setting it
    // earlier would scale the drawing twice.
    image.setDevicePixelRatio(scale);
    return image;
}

QIcon icon(const TemplateMark& mark, const MenuBarIconState& state, const QColor& ink)
{
    QIcon result;
    for (int pixels : { 16, 18, 22, 24, 32, 36, 48, 64 }) {
        QImage image = render(mark, state, ink, pixels / side);
        // With ratio 1 a pixmap's logical size equals its pixel size; the 36 pixel image would
        // otherwise count as 18 points.
        image.setDevicePixelRatio(1);
        result.addPixmap(QPixmap::fromImage(image));
    }
    return result;
}

namespace {

// Reports a theme name while drawing from its fallback icon.
class MenuBarNamedIconEngine final : public QIconEngine {
public:
    MenuBarNamedIconEngine(QString name, QIcon fallback)
        : m_name(std::move(name))
        , m_fallback(std::move(fallback))
    {
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        m_fallback.paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_fallback.pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_fallback.actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return m_fallback.availableSizes(mode, state);
    }
    QString iconName() override { return m_name; }
    QString key() const override { return QStringLiteral("MenuBarNamedIconEngine"); }
    // QIcon clones its engine when a shared icon is about to change, so the copy has to carry both
    // name and fallback.
    QIconEngine* clone() const override { return new MenuBarNamedIconEngine(m_name, m_fallback); }

private:
    QString m_name;
    QIcon m_fallback;
};

}

QIcon namedIcon(const QString& themeName, const QIcon& fallback)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new MenuBarNamedIconEngine(themeName, fallback));
}

QColor panelInk()
{
    return PlissaAppearance::isDark() ? QColor(242, 242, 242) : QColor(28, 28, 30);
}

std::optional<QIcon> symbolImage(const PlissaSymbol& symbol)
{
    QIcon found = PlissaSymbolImage::icon(symbol);
    if (found.isNull())
        return std::nullopt;
    return found;
}

}

// The tray icon is a child of this object and goes away with it. It is not shown here; that is
// left to the user of trayIcon().
MenuBarStatusIcon::MenuBarStatusIcon(TemplateMark mark, QString accessibilityDescription, QObject* parent)
    : QObject(parent)
    , m_mark(std::move(mark))
    , m_description(std::move(accessibilityDescription))
    , m_tray(new QSystemTrayIcon(this))
{
    m_tray->setToolTip(m_description);
    refresh();
}

MenuBarStatusIcon::~MenuBarStatusIcon() = default;

void MenuBarStatusIcon::setState(const MenuBarIconState& state)
{
    m_state = state;
    refresh();
}

void MenuBarStatusIcon::setThemeIconName(const QString& name)
{
    m_themeIconName = name;
    refresh();
}

void MenuBarStatusIcon::refresh()
{
    // Each state gets a fresh image; nothing is cached. Only the plain mark has
    // a theme name: a badge exists only as drawn.
    QIcon drawn = MenuBarIcon::icon(m_mark, m_state, MenuBarIcon::panelInk());
    // Progress at 0 is not idle, so its empty ring keeps the drawn icon.
    if (!m_themeIconName.isEmpty() && m_state == MenuBarIconState::idle())
        drawn = MenuBarIcon::namedIcon(m_themeIconName, drawn);
    m_tray->setIcon(drawn);
}

}
