#pragma once

#include <QtCore/QObject>

#include <functional>

class QWidget;

namespace kivo {

// Tells when the desktop takes one of our floating panels away at the user's
// word: closes it (Alt+F4, the window manager's close), which is refused so
// that the owner ends what the panel stood for as Escape would, or minimises
// it. A panel gone on its own would leave the rest of what it belongs to on
// the screen with no key reaching it (a veil, a countdown running on).
// Lives as long as the panel. Main thread.
class DesktopDismissalWatch final : public QObject {
public:
    static void watch(QWidget* panel, std::function<void()> dismissed);

private:
    DesktopDismissalWatch(QWidget* panel, std::function<void()> dismissed);
    bool eventFilter(QObject* watched, QEvent* event) override;

    QWidget* m_panel;
    std::function<void()> m_dismissed;
};

}
