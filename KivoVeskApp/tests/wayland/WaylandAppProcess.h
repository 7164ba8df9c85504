#pragma once

#include "testsupport/TemporaryFolder.h"

#include <QtCore/QByteArray>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QStringList>
#include <QtCore/QString>

#include <string>

namespace kivo::test {

class AccessibleTree;

// The title of the window that has the keyboard among the applications on
// the desktop's accessibility bus (the app runs with accessibility on);
// empty when none of them has it.
QString activeAccessibleWindow(AccessibleTree& tree);
// The titles of the windows on show, of every application on that bus.
QStringList shownAccessibleWindows(AccessibleTree& tree);
// Whether a window on show has a title that starts with `titleStart` (a
// name of the user's in it read without its direction isolates); `whole`:
// the title is `titleStart`, or it followed by " — " and a state (the
// launcher's "Kivo Vesk — 0:05").
bool accessibleWindowShown(AccessibleTree& tree, const QString& titleStart, bool whole = false);

// The app as a process of its own in the Wayland session, as it runs on a
// desktop: the program scripts/wayland-session handed over (the first of
// KIVO_WAYLAND_EXTRA_PROGRAMS), a home of its own with the first start's
// setup done and a picture-only recording (the session has no sound
// server), its windows readable on the accessibility bus. Its log is read
// as it comes; the process is ended with the object.
class WaylandAppProcess {
public:
    WaylandAppProcess();
    ~WaylandAppProcess();
    WaylandAppProcess(const WaylandAppProcess&) = delete;
    WaylandAppProcess& operator=(const WaylandAppProcess&) = delete;

    // The program, or empty with why not in failure().
    const std::string& program() const { return m_program; }
    const std::string& failure() const { return m_failure; }
    const TemporaryFolder& home() const { return m_home; }
    const QProcessEnvironment& environment() const { return m_environment; }

    // Starts the app and waits until it holds its bus name: false (and why
    // in failure()) when it does not.
    bool start();
    // A second start with these arguments (`record`, `stop`), as a user
    // types it, handing its request to the running app: whether it ended well.
    bool run(const QStringList& arguments) const;

    const QByteArray& log();
    bool said(const QByteArray& text) { return log().contains(text); }
    qsizetype count(const QByteArray& text) { return log().count(text); }
    QProcess& process() { return m_process; }

private:
    std::string m_program;
    std::string m_failure;
    TemporaryFolder m_home;
    QProcessEnvironment m_environment;
    QProcess m_process;
    QByteArray m_log;
};

}
