#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtGui/qwindowdefs.h>

#include <string>

namespace kivo::test {

// What a test of the keys' way saw, step by step, for its failure message:
// each of our windows shown, hidden, activated or left, and each key pressed,
// with the window Qt holds active and the one the X server sends the keyboard
// to at that moment (a window manager's focus comes apart from Qt's on a busy
// machine). Main thread; records from construction to destruction.
class X11FocusTrail final : public QObject {
public:
    X11FocusTrail();
    ~X11FocusTrail() override;

    std::string text() const { return m_text; }
    // Notes a step of the test's own among the window system's.
    void note(const std::string& step);

    // The window the X server sends the keyboard's keys to now.
    static WId focusedWindow();
    // Our top-level window of that id by its title, else the id.
    static std::string windowName(WId window);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;

    QElapsedTimer m_clock;
    std::string m_text;
};

}
