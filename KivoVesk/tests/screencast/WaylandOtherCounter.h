#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QProcess>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdlib>
#include <string>

namespace kivo::test {

// The counter window of another process (WaylandCounterApp, among the
// programs the Wayland session hands over in KIVO_WAYLAND_EXTRA_PROGRAMS),
// its size and counts read from what it says.
class WaylandOtherCounter {
public:
    WaylandOtherCounter() = default;
    WaylandOtherCounter(const WaylandOtherCounter&) = delete;
    WaylandOtherCounter& operator=(const WaylandOtherCounter&) = delete;
    ~WaylandOtherCounter()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // Starts it with a window of that size; empty when it started, else why not.
    std::string start(QSize size)
    {
        const char* extra = std::getenv("KIVO_WAYLAND_EXTRA_PROGRAMS");
        QString program;
        for (const QString& path : QString::fromUtf8(extra ? extra : "").split(':'))
            if (path.endsWith(QLatin1String("/WaylandCounterApp")))
                program = path;
        if (program.isEmpty())
            return "KIVO_WAYLAND_EXTRA_PROGRAMS names no WaylandCounterApp (the test's CMake entry sets it)";
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, { QString::number(size.width()), QString::number(size.height()) });
        return m_process.waitForStarted(30000) ? std::string() : m_process.errorString().toStdString();
    }

    // Reads what it said so far (the caller's event loop runs meanwhile).
    void read()
    {
        m_pending += m_process.readAllStandardOutput();
        for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
            const QList<QByteArray> words = m_pending.left(end).split(' ');
            m_pending.remove(0, end + 1);
            if (words.size() == 3 && words[0] == "shown")
                m_shown = QSize(words[1].toInt(), words[2].toInt());
            else if (words.size() == 2 && words[0] == "count")
                m_value = words[1].toInt();
        }
    }

    // Its window's size in pixels once shown; invalid before.
    QSize shown() const { return m_shown; }
    // Its newest count; -1 before the first.
    int value() const { return m_value; }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
    QByteArray m_pending;
    QSize m_shown;
    int m_value = -1;
};

}
