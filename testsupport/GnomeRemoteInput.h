#pragma once

#include <QtCore/QPointF>
#include <QtCore/QString>
#include <QtCore/QVariantList>

#include <initializer_list>
#include <string>

namespace kivo::test {

// A headless GNOME session's pointer and keyboard, driven as a remote desktop
// drives them (org.gnome.Mutter.RemoteDesktop): the one way to send input to a
// headless GNOME, for tests that answer the desktop's own dialogs or press its
// shortcuts. The remote-desktop session is bound to a screen cast of the
// monitor, since absolute pointer motion needs that stream. One session from
// construction to destruction; usable from any one thread.
class GnomeRemoteInput {
public:
    static constexpr int leftButton = 0x110; // Linux's BTN_LEFT
    // Keysyms (X11's names) of the keys the tests press.
    static constexpr unsigned returnKey = 0xff0d;
    static constexpr unsigned escapeKey = 0xff1b;
    static constexpr unsigned altKey = 0xffe9; // Alt_L
    static constexpr unsigned controlKey = 0xffe3; // Control_L
    static constexpr unsigned shiftKey = 0xffe1; // Shift_L
    static constexpr unsigned f4Key = 0xffc1;

    // The monitor is a connector's name; none: the first monitor the
    // desktop's display configuration lists (the session's virtual monitor).
    explicit GnomeRemoteInput(QString monitor = {});
    ~GnomeRemoteInput();
    GnomeRemoteInput(const GnomeRemoteInput&) = delete;
    GnomeRemoteInput& operator=(const GnomeRemoteInput&) = delete;

    // Whether the session runs; failure() says why not, or why the last call failed.
    bool started() const { return m_started; }
    const std::string& failure() const { return m_failure; }

    // The monitor's pixels. Refused until the cast stream runs: a caller
    // waits on the answer, not on a clock.
    bool moveTo(double x, double y);
    bool button(bool pressed, int code = leftButton);
    // Moves there, presses and lets go of the left button.
    bool click(QPointF point);

    // One key down or up by its keysym (X11's names: XK_Return is 0xff0d).
    bool key(unsigned keysym, bool pressed);
    // A combination: each key down in order, then up in reverse order.
    bool press(std::initializer_list<unsigned> keysyms);

    // The first monitor's connector as mutter's display configuration
    // lists it; empty when it cannot be read.
    static QString firstMonitor();

private:
    bool call(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments,
        QVariantList* reply = nullptr);

    QString m_session;
    QString m_stream;
    bool m_started = false;
    std::string m_failure;
};

}
