/*
 * Draws a clickable link and opens the site in the browser when it is clicked. The base class
 * tracks hover and turns it, with the enabled and pressed states, into a colour, an opacity and a
 * pill; the site link paints that chrome first, then its logo and host. The size hint and the
 * painting use the same offsets and must change together.
 */
#include "KivoInteraction/Dialog/KivoSiteLink.h"

#include "KivoDesign/KivoLogo.h"
#include "KivoDesign/KivoPaint.h"
#include "KivoInteraction/InteractionStrings.h"
#include "PlissaCore/PlissaChrome.h"

#include <QtCore/QEvent>
#include <QtGui/QDesktopServices>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

namespace kivo {

const QUrl& KivoWebsite::url()
{
    static const QUrl address(QStringLiteral("https://kivo.app"));
    return address;
}

void KivoWebsite::open()
{
    QDesktopServices::openUrl(url());
}

KivoTextLink::KivoTextLink(QColor tint, bool highlightsOnHover, QWidget* parent)
    : QAbstractButton(parent), m_tint(tint), m_highlightsOnHover(highlightsOnHover)
{
    // Without this Qt sends no HoverEnter or HoverLeave, and event() would not see the pointer
    // come and go.
    setAttribute(Qt::WA_Hover);
    // Qt keeps the cursor per widget: it shows over the link and goes with it,
    // so entering and leaving stay paired whatever happens to the link.
    setCursor(Qt::PointingHandCursor);
}

QColor KivoTextLink::labelColor() const
{
    // m_hovered can stay true on a link disabled under the pointer, so the enabled state is asked
    // as well.
    return m_hovered && isEnabled() ? PlissaChrome::ink().color() : m_tint;
}

double KivoTextLink::opacity() const
{
    if (!isEnabled())
        return 0.45;
    return isDown() ? 0.75 : 1;
}

bool KivoTextLink::event(QEvent* event)
{
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
        const bool hovered = event->type() == QEvent::HoverEnter;
        if (hovered != m_hovered) {
            m_hovered = hovered;
            update();
        }
    }
    return QAbstractButton::event(event);
}

void KivoTextLink::paintChrome(QPainter& painter) const
{
    // The opacity stays on the painter after this returns, so what a subclass draws next is dimmed
    // too.
    painter.setOpacity(opacity());
    if (m_highlightsOnHover && m_hovered && isEnabled()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(PlissaChrome::hairline().color());
        painter.drawPath(KivoPaint::capsule(QRectF(rect())));
    }
}

static QString siteLinkHost()
{
    return KivoWebsite::url().host();
}

KivoSiteLink::KivoSiteLink(QWidget* parent)
    : KivoTextLink(PlissaChrome::inkSecondary().color(), true, parent)
{
    setFont(KivoPaint::systemFont(11.5, QFont::Normal));
    const QString text = QString::fromStdString(interactionLocalizedFormat("Open %@", { siteLinkHost().toStdString() }));
    setAccessibleName(text);
    setToolTip(text);
    connect(this, &QAbstractButton::clicked, this, [] { KivoWebsite::open(); });
}

QSize KivoSiteLink::sizeHint() const
{
    const double textWidth = QFontMetricsF(font()).horizontalAdvance(siteLinkHost());
    const double padding = highlightsOnHover() ? 12 : 0;
    // Logo 12, gap 5, the text, then 6 on each side: a text 48.3 wide gives 77.3, rounded up to 78
    // so that its end is not cut.
    return { static_cast<int>(std::ceil(12 + 5 + textWidth + padding)), std::max(24, highlightsOnHover() ? 24 : 0) };
}

void KivoSiteLink::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintChrome(painter);
    const double left = highlightsOnHover() ? 6 : 0;
    painter.save();
    painter.translate(left, (height() - 12) / 2.0);
    KivoLogo::draw(painter, QSizeF(12, 12), KivoLogo::Style::color, labelColor());
    // Undoes only the shift made for the logo: the text is placed in the widget's own coordinates,
    // at 6 + 12 + 5 = 23.
    painter.restore();
    painter.setPen(labelColor());
    painter.setFont(font());
    painter.drawText(QRectF(left + 17, 0, width() - left - 17, height()), Qt::AlignLeft | Qt::AlignVCenter, siteLinkHost());
}

}
