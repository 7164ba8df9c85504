#include "KivoVeskApp/Recording/DesktopDismissalWatch.h"

#include "KivoVeskApp/CaptureFlow/X11OverlayWindowWatch.h"

#include <QtCore/QEvent>
#include <QtGui/QGuiApplication>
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
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        m_windowWatch = std::make_unique<X11OverlayWindowWatch>([this](std::uint32_t, bool) { dismiss(); });
    panel->installEventFilter(this);
}

DesktopDismissalWatch::~DesktopDismissalWatch() = default;

void DesktopDismissalWatch::dismiss()
{
    if (m_dismissed)
        m_dismissed();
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
        dismiss();
        return true;
    }
    if (event->type() == QEvent::WindowStateChange && m_panel->isMinimized())
        dismiss();
    if (m_windowWatch && event->type() == QEvent::Show)
        m_windowWatch->watch({ static_cast<std::uint32_t>(m_panel->winId()) });
    // Hidden by the app itself (what the panel stood for ended): its own
    // unmap is no loss.
    if (m_windowWatch && event->type() == QEvent::Hide && !event->spontaneous())
        m_windowWatch->clear();
    return false;
}

}
