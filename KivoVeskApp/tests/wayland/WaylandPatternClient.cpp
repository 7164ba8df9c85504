/*
 * Shows the pattern from a second process and proves it through a desktop screenshot. The wait has
 * two stages: the child's line on standard output, then a matching pixel.
 */
#include "WaylandPatternClient.h"

#include "WaylandPattern.h"

#include "KivoVesk/Capture/PortalScreenshot.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/WaylandTestSession.h"

#include <QtCore/QCoreApplication>

namespace kivo::test {

std::string showWaylandPatternWindow(QProcess& pattern)
{
    pattern.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    pattern.start(QCoreApplication::applicationFilePath(), { "--pattern-window" });
    if (!pattern.waitForStarted(10000))
        return "the pattern window's process did not start";
    // The child prints a line after its first paint; its standard output stays readable here
    // because only the error channel is forwarded.
    if (!waitWithEvents([&] { return pattern.canReadLine(); }, 30000))
        return "the pattern window never painted";
    // (The lower part: the desktop's first notice shows at the top.)
    PortalScreenshot screenshot;
    QImage desktop;
    const bool shown = waitWithEvents([&] {
        desktop = screenshot.take(false, std::chrono::seconds(30));
        // One pixel is enough to tell: at 700,400 the pattern is red 188, green 144, blue 2 * 16 +
        // 1 = 33.
        if (desktop.pixel(700, 400) == waylandPattern(700, 400))
            return true;
        leaveWaylandOverview(); // a window of ours shown from the overview stays in it
        return false;
    }, 30000);
    // Saves the last screenshot taken, and only on failure.
    if (const QByteArray folder = qgetenv("KIVO_WAYLAND_SHOTS"); !shown && !folder.isEmpty())
        desktop.save(QString::fromLocal8Bit(folder) + "/desktop-without-pattern.png");
    return shown ? std::string() : "the pattern never reached the screen";
}

WaylandPatternWindow::~WaylandPatternWindow()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

}
