#pragma once

// Waiting for the program under measurement without taking a core from it.

#include <QtCore/QEventLoop>
#include <QtCore/QObject>
#include <QtCore/QTimer>

namespace kivo::bench {

// Runs the event loop until the condition holds, asleep between looks (every
// millisecond). A spinning wait would take one of two pinned cores from the
// decoder being timed.
template <class Condition>
bool sleepingWait(Condition condition, int timeoutMs = 60000)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start(1);
    loop.exec();
    return condition();
}

}
