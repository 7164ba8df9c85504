#pragma once

// Waiting for the program under measurement without taking a core from it.

#include <QtCore/QEventLoop>
#include <QtCore/QObject>
#include <QtCore/QTimer>

namespace kivo::bench {

// Runs the event loop until the condition holds, asleep between looks (every
// `pollMs`, a millisecond unless said). A spinning wait would take one of two
// pinned cores from the decoder being timed. A wait whose CPU is counted as
// the program's own (a play measured against a peer's) looks seldom: a
// thousand wake-ups a second are the driver's work, not the program's.
template <class Condition>
bool sleepingWait(Condition condition, int timeoutMs = 60000, int pollMs = 1)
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
    poll.start(pollMs);
    loop.exec();
    return condition();
}

}
