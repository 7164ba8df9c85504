#include "KivoVeskApp/Recording/DesktopDismissalWatch.h"

#include <QtCore/QEvent>
#include <QtWidgets/QWidget>

namespace kivo {

void DesktopDismissalWatch::watch(QWidget* panel, std::function<void()> dismissed)
{
    new DesktopDismissalWatch(panel, std::move(dismissed));
}

DesktopDismissalWatch::DesktopDismissalWatch(QWidget* panel, std::function<void()> dismissed)
    : QObject(panel)
    , m_panel(panel)
    , m_dismissed(std::move(dismissed))
{
    panel->installEventFilter(this);
}

bool DesktopDismissalWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_panel)
        return false;
    // The app hides its panels and never closes them, so a close is the
    // desktop's: spontaneous on X11, but Qt's Wayland client turns the
    // compositor's request into a close() of its own.
    if (event->type() == QEvent::Close) {
        event->ignore();
        if (m_dismissed)
            m_dismissed();
        return true;
    }
    if (event->type() == QEvent::WindowStateChange && m_panel->isMinimized() && m_dismissed)
        m_dismissed();
    return false;
}

}
