/*
 * Paints the app icon in back-to-front order: tile shadow, tile, logo shadow, logo.
 * KivoAppIconLayout::make turns the offered space into rectangles and shadow sizes, and the static
 * draw() paints from them, so it works on any painter as well as in the widget's own paintEvent.
 */
#include "KivoDesign/KivoAppIcon.h"

#include "KivoDesign/KivoAccessibility.h"
#include "KivoDesign/KivoLogo.h"
#include "KivoDesign/KivoLogoPieces.h"
#include "KivoDesign/KivoPaint.h"
#include "PlissaCore/PlissaChrome.h"

#include <QPainter>

#include <algorithm>

namespace kivo {

KivoAppIconLayout KivoAppIconLayout::make(const QSizeF& space)
{
    // A negative width or height counts as 0. A space of 200 by 100 gives s = 100 and a centre of
    // (100, 50), so the tile is 82.4 wide with its corner at (58.8, 8.8).
    double s = std::max(0.0, std::min(space.width(), space.height()));
    QPointF centre(space.width() / 2, space.height() / 2);
    auto centred = [&](double side) { return QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side); };
    KivoAppIconLayout layout;
    layout.tile = centred(0.824 * s);
    layout.tileCornerRadius = 0.185 * s;
    layout.tileShadowRadius = 0.018 * s;
    layout.tileShadowOffsetY = 0.012 * s;
    layout.logo = centred(0.66 * s);
    layout.logoShadowRadius = 0.009 * s;
    layout.logoShadowOffsetY = 0.006 * s;
    return layout;
}

KivoAppIcon::KivoAppIcon(QWidget* parent)
    : QWidget(parent)
{
    KivoAccessibility::hide(this);
    setAttribute(Qt::WA_TranslucentBackground);
}

void KivoAppIcon::draw(QPainter& painter, const QSizeF& space)
{
    auto layout = KivoAppIconLayout::make(space);
    // With no area in the space there is nothing to paint; returning before save() keeps the
    // painter's state stack balanced.
    if (layout.tile.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath tile = KivoPaint::roundedRect(layout.tile, layout.tileCornerRadius);
    KivoPaint::drawShadow(painter, tile, KivoPaint::withOpacity(Qt::black, KivoAppIconLayout::tileShadowOpacity),
        layout.tileShadowRadius, { 0, layout.tileShadowOffsetY });
    painter.fillPath(tile, PlissaChrome::canvas().color());

    // The logo casts its shadow as a whole: the outline of what it paints, moved and blurred.
    QTransform fit = KivoLogo::fitting(layout.logo.size());
    // The move is multiplied on after the fit, so it counts in the painter's units and is not
    // scaled with the logo.
    fit *= QTransform::fromTranslate(layout.logo.left(), layout.logo.top());
    QPainterPath painted = KivoLogoPieces::stem();
    painted.addPath(KivoLogoPieces::leaf());
    painted.addPath(KivoLogoPieces::body());
    KivoPaint::drawShadow(painter, fit.map(painted),
        KivoPaint::withOpacity(Qt::black, KivoAppIconLayout::logoShadowOpacity), layout.logoShadowRadius,
        { 0, layout.logoShadowOffsetY });
    // KivoLogo::draw is given a size but no position, so the origin moves to the logo's corner.
    // This has to follow the shadow, whose path already contains the same move.
    painter.translate(layout.logo.topLeft());
    KivoLogo::draw(painter, layout.logo.size(), KivoLogo::Style::color, Qt::black);
    painter.restore();
}

void KivoAppIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    draw(painter, size());
}

void KivoAppIcon::changeEvent(QEvent* event)
{
    if (KivoPaint::isAppearanceChange(event))
        update();
    QWidget::changeEvent(event);
}

}
