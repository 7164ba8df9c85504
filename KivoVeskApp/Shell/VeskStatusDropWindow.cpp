/*
 * Shows a small always-on-top window that takes a drag, signals whether it would be accepted, and
 * passes what was dropped to callbacks given at construction. dragEnterEvent makes the decision
 * and stores it in m_targeted, which dragMoveEvent repeats and paintEvent draws. dropEvent tests
 * the offer again, reads the payload, hides the window and calls perform. m_enabled gates both the
 * acceptance and perform, and videos are taken only if openVideos is set.
 */
#include "KivoVeskApp/Shell/VeskStatusDropWindow.h"

#include "KivoVeskApp/Editor/VeskBarText.h"

#include "KivoVeskApp/CaptureFlow/PointerScreenCorner.h"
#include "KivoVeskApp/Shell/VeskStatusDropPayload.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaIcon.h"
#include "PlissaCore/PlissaSymbolImage.h"
#include "Platform/Localization.h"

#include <QtCore/QMimeData>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace kivo {

namespace {

QString dropText(const char* english)
{
    return QString::fromStdString(localized("KivoVeskApp", english));
}

// Sized in pixels, as the bars' texts are.
QLabel* dropLabel(const QString& text, QWidget* parent, double pixelSize, QFont::Weight weight, const QColor& colour)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps a translation that contains angle brackets from being laid out as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(barFont(pixelSize, weight));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    return label;
}

}

VeskStatusDropWindow::VeskStatusDropWindow(Actions actions)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint)
    , m_actions(std::move(actions))
{
    setWindowTitle(QStringLiteral("Kivo Vesk"));
    setAcceptDrops(true);
    setFixedSize(320, 192);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addStretch();
    auto* icon = new QLabel(this);
    icon->setAlignment(Qt::AlignCenter);
    const QImage glyph = PlissaSymbolImage::tintedImage(PlissaSymbol(PlissaIcon::files), PlissaChrome::accent().color(), 56);
    QPixmap iconPixmap = QPixmap::fromImage(glyph);
    // The ratio of 2 halves the layout size: an image 56 pixels wide takes 28 logical pixels and
    // keeps its detail on dense screens.
    iconPixmap.setDevicePixelRatio(2);
    icon->setPixmap(iconPixmap);
    column->addWidget(icon);
    // Without a video window the window promises images only.
    const bool videos = static_cast<bool>(m_actions.openVideos);
    column->addWidget(dropLabel(videos ? dropText("Drop image or video") : dropText("Drop image"), this, 13, QFont::DemiBold,
        PlissaChrome::ink().color()));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    const QColor secondary = PlissaChrome::inkSecondary().color();
    lines->addWidget(dropLabel(dropText("Images open in the annotation editor"), this, 10, QFont::Normal, secondary));
    if (videos)
        lines->addWidget(dropLabel(dropText("Videos open in the video editor"), this, 10, QFont::Normal, secondary));
    column->addLayout(lines);
    column->addStretch();
}

void VeskStatusDropWindow::present()
{
    // Near the tray: the top right of the screen under the pointer.
    move(pointerScreenTopRight(size()));
    show();
    raise();
    activateWindow();
}

void VeskStatusDropWindow::setDropsEnabled(bool enabled)
{
    // Enabling does not show the window again; that takes a call to present. Disabling also clears
    // the highlight, so the window does not come back with the accent border of an interrupted
    // drag.
    m_enabled = enabled;
    if (!enabled) {
        setTargeted(false);
        hide();
    }
}

void VeskStatusDropWindow::setTargeted(bool targeted)
{
    if (m_targeted == targeted)
        return;
    m_targeted = targeted;
    update();
}

bool VeskStatusDropWindow::accepts(const QMimeData& data, Qt::DropActions offered) const
{
    // A source that allows only move or link is refused without looking further.
    return m_enabled && (offered & Qt::CopyAction)
        && VeskStatusDropPayload::offersSomething(data, static_cast<bool>(m_actions.openVideos));
}

void VeskStatusDropWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!accepts(*event->mimeData(), event->possibleActions())) {
        setTargeted(false);
        event->ignore();
        return;
    }
    // Copy is set even if the source proposed a move, so that the source is not told to remove its
    // original.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    setTargeted(true);
}

void VeskStatusDropWindow::dragMoveEvent(QDragMoveEvent* event)
{
    // The decision of the enter stands for the whole drag over the window.
    if (!m_targeted) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void VeskStatusDropWindow::dragLeaveEvent(QDragLeaveEvent*)
{
    setTargeted(false);
}

void VeskStatusDropWindow::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the highlight must be cleared here.
    setTargeted(false);
    // Drops may have been disabled since the drag entered, so the earlier decision is not relied
    // on.
    if (!accepts(*event->mimeData(), event->possibleActions())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    const auto payload = VeskStatusDropPayload::read(*event->mimeData(), static_cast<bool>(m_actions.openVideos));
    // Hiding first keeps this stay-on-top window from covering an editor or alert that perform
    // brings up.
    hide(); // a performed drop closes the window, whatever it brought
    perform(payload);
}

// False also covers a disabled window and an empty payload, where no error is presented. An unset
// callback is skipped and does not make the result false.
bool VeskStatusDropWindow::perform(const VeskStatusDropPayload& payload)
{
    if (!m_enabled || payload.isEmpty())
        return false;
    try {
        if (!payload.imageFiles.isEmpty() && m_actions.openFiles)
            m_actions.openFiles(payload.imageFiles);
        for (const QByteArray& bytes : payload.imageData) {
            // Decoding comes before the check for openImage, so unreadable data reaches the catch
            // below even when that callback is unset.
            const QImage image = VeskStatusDropPayload::decode(bytes, payload.imageDataFormat);
            if (m_actions.openImage)
                m_actions.openImage(image);
        }
        if (!payload.videoFiles.isEmpty() && m_actions.openVideos)
            m_actions.openVideos(payload.videoFiles);
    } catch (...) {
        // What opened before the failure stays open; nothing after it opens.
        if (m_actions.presentError)
            m_actions.presentError(std::current_exception());
        return false;
    }
    return true;
}

void VeskStatusDropWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void VeskStatusDropWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), PlissaChrome::surface().color());
    // The zone: 16 points in from every edge, its border drawn inside its edge.
    const double lineWidth = m_targeted ? 2 : 1;
    // A pen is centred on its path, so the path moves in by half the line width. In the 320 by 192
    // window the zone is 288 by 160; a 2 wide pen follows a 286 by 158 path, and its outer edge
    // stays 16 from the window's edge, as with the 1 wide pen.
    const QRectF zone = QRectF(rect()).adjusted(16, 16, -16, -16).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    QPen pen(m_targeted ? PlissaChrome::accent().color() : PlissaChrome::inkTertiary().color(), lineWidth);
    // Dash lengths are multiples of the pen width, which is 1 here; a wider pen would stretch the
    // dashes too.
    if (!m_targeted)
        pen.setDashPattern({ 6, 4 });
    painter.setPen(pen);
    painter.drawRoundedRect(zone, 14, 14);
}

}
