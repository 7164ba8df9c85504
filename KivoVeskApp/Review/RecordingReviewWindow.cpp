/*
 * Watches the whole application's key presses while the window exists and offers those bound for
 * its own widgets to the delegate before the widgets see them. Closing runs through the delegate's
 * two callbacks as well.
 */
#include "KivoVeskApp/Review/RecordingReviewWindow.h"

#include "KivoVeskApp/Editor/VeskEditorAlerts.h"
#include "KivoVeskApp/Editor/VeskWindowClosing.h"
#include "PlissaCore/PlissaChrome.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

namespace kivo {

RecordingReviewWindow::RecordingReviewWindow()
    : QWidget(nullptr, Qt::Window)
{
    // Keys reach the focused widget, not the window: the window looks at them
    // on their way there.
    qApp->installEventFilter(this);
}

RecordingReviewWindow::~RecordingReviewWindow()
{
    qApp->removeEventFilter(this);
}

bool RecordingReviewWindow::hasAttachedSheet() const
{
    return kivo::hasAttachedSheet(*this);
}

bool RecordingReviewWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    // The filter sees a key on its way to every object, a QWindow included, which the cast drops.
    // Dialogs are windows of their own, so window() differs for them and their keys pass by
    // untouched.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this || !m_delegate.handleKey)
        return false;
    auto& key = static_cast<QKeyEvent&>(*event);
    if (!m_delegate.handleKey(key))
        return false;
    key.accept();
    return true;
}

void RecordingReviewWindow::closeEvent(QCloseEvent* event)
{
    closeUnlessRefused(*event, m_delegate.shouldClose, m_delegate.willClose);
}

void RecordingReviewWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), PlissaChrome::surface().color());
}

}
