/*
 * Builds a dimmable tile whose labels, cursor and opacity are refreshed by one update routine,
 * which the constructor also runs last. A left press stores its position, and moves measure the
 * distance from it until the threshold is reached. The stored press is then cleared and a drag
 * carrying the desktop entry's file URL goes to the replaceable drag starter. The stored press is
 * the state the mouse handlers share: without one, moves do nothing.
 */
#include "KivoPermissions/AppDragTile.h"

#include "KivoDesign/KivoAppIcon.h"
#include "KivoDesign/KivoPaint.h"
#include "KivoPermissions/PermissionStrings.h"
#include "KivoPermissions/PermissionWidgets.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaIcon.h"
#include "PlissaCore/PlissaSymbolImage.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDrag>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace kivo {

AppDragTile::AppDragTile(std::filesystem::path desktopEntry, const QString& appName, const PermissionStrings& strings,
    bool allowsDrag, QWidget* parent)
    : QWidget(parent)
    , m_desktopEntry(std::move(desktopEntry))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    auto* icon = new KivoAppIcon(this);
    icon->setFixedSize(40, 40);
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    // Both labels start empty; the update call at the end of the constructor fills them, so they
    // must exist before it runs.
    m_name = PermissionWidgets::textLabel({}, PermissionWidgets::bodySize, QFont::Medium, nullptr, this);
    m_subtitle = PermissionWidgets::textLabel({}, PermissionWidgets::subheadlineSize, QFont::Normal, &PlissaChrome::inkSecondary(), this);
    texts->addWidget(m_name);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    auto* handle = new QLabel(this);
    handle->setPixmap(QPixmap::fromImage(
        PlissaSymbolImage::tintedImage(PlissaSymbol(PlissaIcon::reorder), PlissaChrome::inkSecondary().color(), 16)));
    row->addWidget(handle);
    // The tile takes the pointer as a whole; its pieces never do.
    for (QWidget* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    setToolTip(QString::fromStdString(m_desktopEntry.string()));
    setAccessibleDescription(QString::fromStdString(m_desktopEntry.string()));
    // exec runs a nested event loop until the drop or cancel, so mouse handling can be entered
    // again before it returns.
    m_dragStarter = [](QDrag* drag) { drag->exec(Qt::CopyAction); };
    update(appName, strings, allowsDrag);
}

void AppDragTile::update(const QString& appName, const PermissionStrings& strings, bool allowsDrag)
{
    m_allowsDrag = allowsDrag;
    // Forgets a press already under way, so turning dragging back on needs a new press before a
    // drag can start.
    if (!allowsDrag)
        m_pressPoint.reset();
    const QString subtitle = strings.text("Drag into the list");
    m_name->setText(appName);
    m_subtitle->setText(subtitle);
    setAccessibleName(appName + QStringLiteral(", ") + subtitle);
    // A new effect on each update is fine: setGraphicsEffect deletes the one installed before.
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(allowsDrag ? 1.0 : 0.5);
    setGraphicsEffect(effect);
    setCursor(allowsDrag ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

// The caller owns the returned object; in mouseMoveEvent, setMimeData hands it to the drag.
QMimeData* AppDragTile::dragData(const std::filesystem::path& desktopEntry)
{
    auto* data = new QMimeData;
    data->setUrls({ QUrl::fromLocalFile(QString::fromStdString(desktopEntry.string())) });
    return data;
}

void AppDragTile::mousePressEvent(QMouseEvent* event)
{
    if (m_allowsDrag && event->button() == Qt::LeftButton)
        m_pressPoint = event->position();
    else
        m_pressPoint.reset();
}

void AppDragTile::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_allowsDrag || !m_pressPoint)
        return;
    // Straight-line distance from the press, not per axis: a move of (3, 2) is about 3.6 and
    // waits, (3, 3) is about 4.2 and starts the drag.
    const QPointF moved = event->position() - *m_pressPoint;
    if (std::hypot(moved.x(), moved.y()) < dragThreshold)
        return;
    // Cleared before the drag runs, so moves handled during it or after it cannot start a second
    // one from the same press.
    m_pressPoint.reset();
    auto* drag = new QDrag(this);
    drag->setMimeData(dragData(m_desktopEntry));
    QPixmap image(56, 56);
    // A new pixmap holds undefined pixels until it is filled.
    image.fill(Qt::transparent);
    {
        // The inner scope ends painting before the pixmap is handed to the drag.
        QPainter painter(&image);
        KivoAppIcon::draw(painter, QSizeF(56, 56));
    }
    drag->setPixmap(image);
    // Half of 56, so the icon is centred on the pointer.
    drag->setHotSpot(QPoint(28, 28));
    m_dragStarter(drag);
}

void AppDragTile::mouseReleaseEvent(QMouseEvent*)
{
    m_pressPoint.reset();
}

void AppDragTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(KivoPaint::roundedRect(rect(), 7), PlissaChrome::hairline().color());
}

}
