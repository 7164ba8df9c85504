/*
 * Shows a small window at the lower right of an editor with the text that was copied, and closes
 * it after a set time. present() creates the toast, shows it and schedules its end on the given
 * clock. The constructor decides once whether the text is a web link, which settles the title and
 * whether the second line can be clicked. While it is up, an event filter on the editor window
 * keeps the toast in its place when the editor moves or changes size.
 */
#include "KivoVeskApp/Editor/VeskUploadToast.h"

#include "KivoVeskApp/Editor/VeskBarText.h"
#include "KivoVeskApp/EditorModel/VeskEditorText.h"
#include "KivoVeskApp/EditorModel/VeskUploadState.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaIcon.h"
#include "PlissaCore/PlissaSurface.h"
#include "PlissaCore/PlissaWindowCorners.h"
#include "PlissaCore/PlissaSymbolImage.h"
#include "Platform/Clock.h"

#include <QtCore/QEvent>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace kivo {

namespace {

// One line of 12-point text, its middle elided to fit; a button when it is
// the link.
class UploadToastLine : public QAbstractButton {
public:
    UploadToastLine(const QString& text, bool isTitle, bool isLink, QWidget* parent)
        : QAbstractButton(parent)
        , m_isTitle(isTitle)
        , m_isLink(isLink)
    {
        setText(text);
        setFixedHeight(isTitle ? 18 : 16);
        setFocusPolicy(Qt::NoFocus);
        setCursor(isLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
        // Just the link line takes the mouse; clicks on the title or on a plain key pass through
        // to the widget below.
        setAttribute(Qt::WA_TransparentForMouseEvents, !isLink);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFont font = barFont(12, m_isTitle ? QFont::DemiBold : QFont::Normal);
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        double x = 0;
        if (m_isTitle) {
            // Rounded up to whole device pixels: at a ratio of 1.25, 14 points need 17.5 pixels,
            // so 18 are rendered and scaled into the 14-point square.
            const int pixels = int(std::ceil(14 * devicePixelRatioF()));
            const QImage icon = PlissaSymbolImage::tintedImage(PlissaSymbol(PlissaIcon::success), PlissaChrome::success().color(), pixels);
            painter.drawImage(QRectF(0, (height() - 14) / 2.0, 14, 14), icon);
            // The title's text starts at 20, past the icon and a gap of 6, and the width left for
            // eliding shrinks by the same amount.
            x = 14 + 6;
        }
        const QColor ink = m_isLink ? PlissaChrome::accentText().color() : PlissaChrome::ink().color();
        painter.setPen(ink);
        const QString shown = metrics.elidedText(text(), Qt::ElideMiddle, width() - x);
        const double baseline = height() / 2.0 + metrics.capHeight() / 2;
        painter.drawText(QPointF(x, baseline), shown);
    }

private:
    bool m_isTitle;
    bool m_isLink;
};

}

// The window flags and WA_ShowWithoutActivating keep the keyboard focus in the editor while the
// toast appears. The editor window is the parent, so the toast is destroyed with it.
VeskUploadToast::VeskUploadToast(const QString& text, QWidget* editorWindow, OpenLink openLink)
    : QWidget(editorWindow, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
    , m_text(text)
    , m_isLink(veskUploadWebLink(text.toStdString()).has_value())
    , m_editor(editorWindow)
    , m_closeTimer(std::make_unique<TimerHandle>())
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    PlissaWindowCorners::keepRounded(*this, 7);
    setObjectName(QStringLiteral("VeskUploadToast"));
    setFixedSize(toastWidth, toastHeight);
    auto* outer = new QVBoxLayout(this);
    // One point of outline around the surface: without a compositor the
    // window system draws no shadow to set the toast off the editor.
    outer->setContentsMargins(1, 1, 1, 1);
    // The radius of 6 is the window's 7 less the 1-point margin, which keeps the outline equally
    // thick around the corners.
    auto* surface = new PlissaSurfaceView(PlissaSurface::hud, SurfaceShape::roundedRectangle(6), false, this);
    outer->addWidget(surface);
    auto* column = new QVBoxLayout(surface);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(5);
    auto* title = new UploadToastLine(this->title(), true, false, surface);
    title->setAccessibleName(this->title());
    column->addWidget(title);
    auto* value = new UploadToastLine(text, false, m_isLink, surface);
    value->setAccessibleName(text);
    column->addWidget(value);
    column->addStretch(1);
    if (m_isLink) {
        value->setToolTip(editorText("Open share link"));
        m_linkButton = value;
        const QUrl url(text);
        // A caller can supply its own way to open the link; without one it goes to the desktop's
        // default handler.
        if (!openLink)
            openLink = [](const QUrl& link) { QDesktopServices::openUrl(link); };
        connect(value, &QAbstractButton::clicked, this, [openLink, url] { openLink(url); });
    }
    if (editorWindow)
        editorWindow->installEventFilter(this);
    // Positioned before it is first shown, so it does not appear elsewhere and then jump.
    place();
}

VeskUploadToast::~VeskUploadToast() = default;

QString VeskUploadToast::title() const
{
    return m_isLink ? editorText("Link copied") : editorText("Key copied");
}

void VeskUploadToast::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PlissaChrome::inkTertiary().color());
    // Fills the whole window; the surface lies on top of all but the outermost point, which
    // remains as the outline.
    painter.drawRoundedRect(QRectF(rect()), 7, 7);
}

// Leaves 12 points to the editor's right edge and 56 to its bottom edge. For a frame at (100, 50)
// of 1000 by 700, the toast's right edge is at 1088 and its bottom edge at 694.
QPoint VeskUploadToast::origin(const QRect& editorFrame)
{
    return QPoint(editorFrame.x() + editorFrame.width() - (toastWidth + 12),
        editorFrame.y() + editorFrame.height() - 56 - toastHeight);
}

void VeskUploadToast::place()
{
    if (m_editor)
        move(origin(m_editor->frameGeometry()));
}

bool VeskUploadToast::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        place();
    // The event is only observed and goes on to the base class, so the editor still handles its
    // own moves and resizes.
    return QWidget::eventFilter(watched, event);
}

// Returns null without an editor window. Otherwise the toast manages its own end, so the returned
// pointer is good only until the timer fires or the editor is destroyed; a caller that keeps it
// needs a QPointer.
VeskUploadToast* VeskUploadToast::present(const QString& text, QWidget* editorWindow, Clock& clock, OpenLink openLink)
{
    if (!editorWindow)
        return nullptr;
    auto* toast = new VeskUploadToast(text, editorWindow, std::move(openLink));
    toast->show();
    toast->raise();
    // The toast can be destroyed with its editor before the time is up, so the callback must not
    // hold a plain pointer.
    QPointer<VeskUploadToast> weak = toast;
    *toast->m_closeTimer = clock.schedule(std::chrono::seconds(visibleSeconds), [weak] {
        if (!weak)
            return;
        weak->close();
        // close() just hides the window, as WA_DeleteOnClose is not set here; the deletion has to
        // be asked for separately.
        weak->deleteLater();
    });
    return toast;
}

}
