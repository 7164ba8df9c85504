#include "KivoVeskApp/Editor/VeskEditorWindow.h"

#include "KivoVeskApp/Canvas/VeskCanvasView.h"
#include "KivoVeskApp/Canvas/VeskNativeTextView.h"
#include "KivoVeskApp/Editor/VeskCopyShortcut.h"
#include "KivoVeskApp/Editor/VeskEditorPalette.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "KivoVeskApp/Editor/VeskEditorAlerts.h"
#include "KivoVeskApp/Editor/VeskWindowClosing.h"
#include "Platform/BackingStoreMemory.h"
#include "Platform/PagePopulation.h"
#include "PlissaCore/PlissaChrome.h"

#include <QtGui/QBackingStore>
#include <QtGui/QKeyEvent>
#include <QtGui/QWindow>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

#include <unistd.h>

namespace kivo {

VeskEditorWindow::VeskEditorWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    applyAppearance();
}

void VeskEditorWindow::applyAppearance()
{
    const QPalette wanted = veskEditorPalette(palette());
    if (wanted != palette())
        setPalette(wanted);
}

void VeskEditorWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ThemeChange)
        applyAppearance();
}

namespace {

QMargins& lastFrameMargins()
{
    static QMargins margins;
    return margins;
}

// The frame of a window the window manager has framed; none otherwise.
QMargins frameMarginsOf(const QWidget& window)
{
    return window.windowHandle() ? window.windowHandle()->frameMargins() : QMargins();
}

}

QMargins VeskEditorWindow::knownFrameMargins()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* editor = qobject_cast<VeskEditorWindow*>(widget); editor && editor->isVisible()) {
            if (const QMargins margins = frameMarginsOf(*editor); !margins.isNull())
                return lastFrameMargins() = margins;
        }
    }
    return lastFrameMargins();
}

void VeskEditorWindow::hideEvent(QHideEvent* event)
{
    // Still framed: kept for the next editor's place.
    if (const QMargins margins = frameMarginsOf(*this); !margins.isNull())
        lastFrameMargins() = margins;
    QWidget::hideEvent(event);
}

void VeskEditorWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A new window's backing store is fresh memory, and its first paint
    // spent most of its time taking the pages in one fault at a time. The
    // first expose is where the paint would size the store anyway: there its
    // pages come in with one system call first, unless readyBackingStore()
    // did it earlier.
    if (m_populatedStore.empty() && !m_watchingFirstExpose && windowHandle()) {
        windowHandle()->installEventFilter(this);
        m_watchingFirstExpose = true;
    }
}

bool VeskEditorWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (m_watchingFirstExpose && watched == windowHandle() && event->type() == QEvent::Expose
        && windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        m_watchingFirstExpose = false;
        populateBackingStore();
    }
    return QWidget::eventFilter(watched, event);
}

void VeskEditorWindow::readyBackingStore()
{
    if (!m_watchingFirstExpose || !isVisible())
        return;
    windowHandle()->removeEventFilter(this);
    m_watchingFirstExpose = false;
    populateBackingStore();
}

void VeskEditorWindow::populateBackingStore()
{
    QBackingStore* store = backingStore();
    if (!store)
        return;
    // Sized as the first paint will size it, so the paint keeps it.
    const std::span<std::byte> memory = BackingStoreMemory::sizedFor(*store, size());
    if (!PagePopulation::populateForWriting(memory.data(), memory.size()))
        return;
    m_populatedStore = memory;
    // Even populated, each page's first write from this process costs as much
    // again on a virtual machine: one byte of each is written back as it was,
    // here, rather than by the paint. Nothing else draws into the store yet.
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    volatile auto* bytes = reinterpret_cast<unsigned char*>(memory.data());
    for (std::size_t offset = 0; offset < memory.size(); offset += page)
        bytes[offset] = bytes[offset];
}

void VeskEditorWindow::setTopBarHeight(int height)
{
    m_topBarHeight = height;
    layoutContent();
}

void VeskEditorWindow::layoutContent()
{
    const int w = width();
    const int h = height();
    const int bottom = 44;
    if (m_parts.topBar)
        m_parts.topBar->setGeometry(0, 0, w, m_topBarHeight);
    if (m_parts.bottomBar)
        m_parts.bottomBar->setGeometry(0, h - bottom, w, bottom);
    if (m_parts.canvasArea)
        m_parts.canvasArea->setGeometry(0, m_topBarHeight, w, std::max(0, h - bottom - m_topBarHeight));
    // The hairlines lie over the last row of the top bar and the first of the
    // bottom bar; the crop one fills the gap between the tool row and the
    // crop bar.
    if (m_parts.topHairline)
        m_parts.topHairline->setGeometry(0, m_topBarHeight - 1, w, 1);
    if (m_parts.bottomHairline)
        m_parts.bottomHairline->setGeometry(0, h - bottom, w, 1);
    if (m_parts.cropHairline)
        m_parts.cropHairline->setGeometry(0, 48, w, 1);
    for (QWidget* hairline : { m_parts.topHairline, m_parts.bottomHairline, m_parts.cropHairline }) {
        if (hairline)
            hairline->raise();
    }
}

bool VeskEditorWindow::hasAttachedSheet() const
{
    return kivo::hasAttachedSheet(*this);
}

bool VeskEditorWindow::handleCopyShortcut(QKeyEvent& event)
{
    if (event.type() != QEvent::KeyPress || !isCopyShortcut(event.key(), event.modifiers()))
        return false;
    bool appModal = false;
    for (QWidget* widget : QApplication::topLevelWidgets())
        appModal = appModal || (widget->isVisible() && widget->windowModality() == Qt::ApplicationModal);
    auto* textView = qobject_cast<VeskNativeTextView*>(QApplication::focusWidget());
    const bool textSelected = textView && textView->window() == this && textView->textCursor().hasSelection();
    const VeskCopyRoute route = routeCopy({ !copyCanvas.isNull(), hasAttachedSheet(), appModal, textSelected });
    switch (route) {
    case VeskCopyRoute::passOn:
        return false;
    case VeskCopyRoute::copySelectedText:
        textView->copy();
        return true;
    case VeskCopyRoute::copyImage:
        break;
    }
    VeskCanvasView& canvas = *copyCanvas;
    try {
        canvas.model().copyToPasteboard(canvas.pasteboard(), event.modifiers());
    } catch (const std::exception& error) {
        if (canvas.onError())
            canvas.onError()(error);
    }
    return true;
}

void VeskEditorWindow::keyPressEvent(QKeyEvent* event)
{
    if (handleCopyShortcut(*event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void VeskEditorWindow::closeEvent(QCloseEvent* event)
{
    closeUnlessRefused(*event, m_delegate.shouldClose, m_delegate.willClose);
}

void VeskEditorWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutContent();
    if (m_delegate.didResize)
        m_delegate.didResize();
}

void VeskEditorWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), PlissaChrome::surface().color());
}

VeskChromeDividerView::VeskChromeDividerView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VeskChromeDividerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor line = PlissaChrome::inkTertiary().color();
    line.setAlphaF(0.35f);
    painter.fillRect(rect(), PlissaChrome::surface().color());
    painter.fillRect(rect(), line);
}

}
