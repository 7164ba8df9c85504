#pragma once

#include <QtCore/QProcess>

#include <string>

namespace kivo::test {

// Starts this test binary as the other client that shows the known pattern
// full screen (--pattern-window) and waits until the desktop's own
// screenshot shows it: painted is not yet on screen. Empty when it is there;
// otherwise what went wrong. The process stays the caller's to end.
std::string showWaylandPatternWindow(QProcess& pattern);

// That window for the span of one test: shown by show(), as above, and
// ended with its holder, however the test ends.
class WaylandPatternWindow {
public:
    WaylandPatternWindow() = default;
    ~WaylandPatternWindow();
    WaylandPatternWindow(const WaylandPatternWindow&) = delete;
    WaylandPatternWindow& operator=(const WaylandPatternWindow&) = delete;

    std::string show() { return showWaylandPatternWindow(m_process); }

private:
    QProcess m_process;
};

}
