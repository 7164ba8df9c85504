/*
 * Paints the logo either as five coloured layers or as a single silhouette filled with one colour.
 * The widget's paint handler passes its size, style and palette text colour to the static draw,
 * which can also paint on any other painter. Scaling and centring come from fitting, so the
 * artwork stays in design units throughout.
 */
#include "KivoDesign/KivoLogo.h"

#include "KivoDesign/KivoAccessibility.h"
#include "KivoDesign/KivoLogoPieces.h"
#include "KivoDesign/KivoPaint.h"
#include "KivoDesign/KivoProductMark.h"
#include "PlissaCore/PlissaChrome.h"

#include <QPainter>

#include <algorithm>

namespace kivo {

KivoLogo::KivoLogo(Style style, QWidget* parent)
    : QWidget(parent)
    , m_style(style)
{
    KivoAccessibility::hide(this);
    setAttribute(Qt::WA_TranslucentBackground);
}

void KivoLogo::setStyle(Style style)
{
    // An unchanged style returns early and schedules no repaint.
    if (m_style == style)
        return;
    m_style = style;
    update();
}

QTransform KivoLogo::fitting(const QSizeF& canvas)
{
    // The shorter side sets the scale, so the logo is never stretched. A 200 x 100 canvas gives
    // 100 / 64 = 1.5625 and shifts the square right by 50, with no vertical shift.
    double s = std::min(canvas.width(), canvas.height()) / KivoLogoPieces::designSize;
    QTransform transform;
    transform.translate((canvas.width() - KivoLogoPieces::designSize * s) / 2,
        (canvas.height() - KivoLogoPieces::designSize * s) / 2);
    transform.scale(s, s);
    return transform;
}

void KivoLogo::draw(QPainter& painter, const QSizeF& canvas, Style style, const QColor& foreground)
{
    // Written as a negated comparison so that NaN is rejected along with zero and negative sizes.
    if (!(canvas.width() > 0) || !(canvas.height() > 0))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Passing true combines the fit with the painter's current transform instead of replacing it,
    // so the caller's origin is kept.
    painter.setTransform(fitting(canvas), true);
    painter.setPen(Qt::NoPen);
    if (style == Style::template_) {
        // The silhouette comes through the product mark's fitting, which
        // leaves it unchanged in the design square itself.
        painter.fillPath(KivoProductMarks::path(KivoProductMark::trell, { 0, 0, 64, 64 }), foreground);
    } else {
        // Order matters: the body covers the foot of the stem, and the facets must come after the
        // body to be seen.
        painter.fillPath(KivoLogoPieces::stem(), PlissaChrome::coral().color());
        painter.fillPath(KivoLogoPieces::leaf(), QColor(43, 75, 255));
        painter.fillPath(KivoLogoPieces::body(), PlissaChrome::kivo().color());
        painter.fillPath(KivoLogoPieces::lightFacets(), QColor(255, 224, 138));
        painter.fillPath(KivoLogoPieces::shadeFacets(), QColor(241, 181, 44));
    }
    painter.restore();
}

void KivoLogo::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    draw(painter, size(), m_style, palette().color(QPalette::WindowText));
}

void KivoLogo::changeEvent(QEvent* event)
{
    if (KivoPaint::isAppearanceChange(event))
        update();
    QWidget::changeEvent(event);
}

}
