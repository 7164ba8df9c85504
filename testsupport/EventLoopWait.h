#pragma once

#include "Platform/MainThread.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

namespace kivo::test {

// Runs the event loop, and what was posted to the main thread, until the
// condition holds; false once `timeoutMs` has passed without it.
template <class Condition>
bool waitWithEvents(Condition condition, int timeoutMs = 15000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        MainThread::drainForTesting();
    }
    return true;
}

}
