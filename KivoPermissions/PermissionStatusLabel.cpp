/*
 * Lays out a status icon and its text in one line. The presentation rules turn status and
 * presentation into an icon kind, which determines both symbol and colour. Everything is set at
 * construction; a different status needs a new label.
 */
#include "KivoPermissions/PermissionStatusLabel.h"

#include "KivoPermissions/PermissionPresentationRules.h"
#include "KivoPermissions/PermissionWidgets.h"
#include "PlissaCore/PlissaIcon.h"
#include "PlissaCore/PlissaSymbolImage.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

namespace kivo {

PermissionStatusLabel::PermissionStatusLabel(
    PermissionStatus status, const QString& title, PermissionPresentation presentation, QWidget* parent)
    : QWidget(parent)
    , m_status(status)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    const auto kind = PermissionPresentationRules::statusIcon(status, presentation);
    auto* icon = new QLabel(this);
    // The symbol is drawn in device pixels and shown at 14 points: at a scale of 2 the image is 28
    // pixels wide, which keeps it sharp.
    const qreal scale = devicePixelRatioF();
    QPixmap pixmap = QPixmap::fromImage(PlissaSymbolImage::tintedImage(
        PlissaSymbol(PlissaIconStatuses::icon(kind)), PlissaIconStatuses::color(kind).color(), int(14 * scale)));
    pixmap.setDevicePixelRatio(scale);
    icon->setPixmap(pixmap);
    icon->setFixedSize(14, 14);
    icon->setAccessibleName(QString()); // decorative: the text speaks for it
    icon->setObjectName(QStringLiteral("statusIcon"));
    // Lets the kind be read back from the widget, as the pixmap alone does not tell it.
    icon->setProperty("iconKind", int(kind));
    m_title = PermissionWidgets::textLabel(title, PermissionWidgets::subheadlineSize, QFont::Normal, nullptr, this);
    m_title->setWordWrap(false);
    layout->addWidget(icon);
    layout->addWidget(m_title);
    layout->addStretch();
}

QString PermissionStatusLabel::title() const
{
    return m_title->text();
}

}
