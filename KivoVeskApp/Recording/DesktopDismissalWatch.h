#pragma once

#include <QtCore/QObject>

#include <functional>
#include <memory>

class QWidget;

namespace kivo {

class X11OverlayWindowWatch;

// Tells when the desktop takes one of our floating panels away at the user's
// word: closes it (Alt+F4, the window manager's close), which is refused so
// that the owner ends what the panel stood for as Escape would, or minimises
// it; on X11 also when another client unmaps or destroys its window (xdotool
// windowunmap, windowclose), which no close request announces. A panel gone
// on its own would leave the rest of what it belongs to on the screen with no
// key reaching it (a veil, a countdown running on, a preparation waiting for
// a bar that is not there). The app's own hide is no loss. Lives as long as
// the panel. Main thread.
class DesktopDismissalWatch final : public QObject {
public:
    static void watch(QWidget* panel, std::function<void()> dismissed);
    ~DesktopDismissalWatch() override;

private:
    DesktopDismissalWatch(QWidget* panel, std::function<void()> dismissed);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dismiss();

    QWidget* m_panel;
    std::function<void()> m_dismissed;
    std::unique_ptr<X11OverlayWindowWatch> m_windowWatch; // X11 only
};

}
