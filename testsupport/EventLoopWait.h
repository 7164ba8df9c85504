#pragma once

#include "Platform/MainThread.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>

namespace kivo::test {

// Runs the event loop, and what was posted to the main thread, until the
// condition holds; false once `timeoutMs` has passed without it. Between looks
// the main thread sleeps in the event loop, as the app's does: a post or a
// timer wakes it, and a tick looks again every two milliseconds at the latest.
// (Looking without sleeping held a core: on a busy machine the work waited for
// got less of it, and the main thread, always runnable, came late to what it
// was given.)
template <class Condition>
bool waitWithEvents(Condition condition, int timeoutMs = 15000)
{
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(2);
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        MainThread::drainForTesting();
    }
    return true;
}

}
