/*
 * Supplies the setup's shared look: a palette, a text label and a card background. Colours come
 * from the current appearance or the chrome's tones.
 */
#include "KivoPermissions/PermissionWidgets.h"

#include "KivoDesign/KivoPaint.h"
#include "PlissaCore/DogEar.h"
#include "PlissaCore/PlissaAppearance.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaPalette.h"

#include <QtGui/QPainter>
#include <QtWidgets/QLabel>

namespace kivo {

QPalette PermissionWidgets::palette(const QPalette& base)
{
    // Read on each call, so a palette made earlier does not follow a later change of appearance.
    const bool dark = PlissaAppearance::isDark();
    return plissaPalette(base,
        { dark ? QColor(29, 30, 34) : QColor(246, 246, 248), dark ? QColor(44, 45, 51) : QColor(255, 255, 255),
            dark ? QColor(38, 39, 44) : QColor(244, 244, 246), dark ? QColor(58, 60, 67) : QColor(255, 255, 255),
            dark ? PlissaChrome::navy().color() : QColor(Qt::white) });
}

QLabel* PermissionWidgets::textLabel(
    const QString& text, double size, QFont::Weight weight, const PlissaColor* tone, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps markup characters in titles or messages from being interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(KivoPaint::systemFont(size, weight));
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // Without a tone the label keeps its inherited text colour; with one, just that role changes.
    if (tone) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, tone->color());
        label->setPalette(palette);
    }
    return label;
}

PermissionCard::PermissionCard(bool dogEar, QWidget* parent)
    : QWidget(parent)
    , m_dogEar(dogEar)
{
}

void PermissionCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = rect();
    // The clip cuts the corner out of the background. It is lifted again before the fold is
    // painted, so it does not limit the fold.
    if (m_dogEar)
        painter.setClipPath(DogEar::clipPath(frame, 12, 12, layoutDirection()));
    painter.fillPath(KivoPaint::roundedRect(frame, 7), PlissaChrome::hairline().color());
    if (m_dogEar) {
        painter.setClipping(false);
        DogEar::paintFold(painter, frame, 12, layoutDirection());
    }
}

}
