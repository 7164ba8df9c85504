#pragma once

// Driving our windows on the test desktop as a user does: xdotool for the
// pointer and the keys, waits on what the window shows.

#include "testsupport/HelperProcess.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <functional>

namespace kivo::test {

inline bool chooserWaitFor(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 15'000)
            return false;
        QTest::qWait(30);
    }
    return true;
}

// Pointer moves go without --sync: a move to where the pointer already is
// would wait for a motion that never comes. The X server takes the move and
// the click in order.
inline bool chooserXdotool(const QStringList& arguments)
{
    return test::runHelperProcess("xdotool", arguments).succeeded;
}

// Gives the window the keyboard as a user does, by clicking a quiet spot of
// it (its headline), so that the keys that follow reach it.
inline bool chooserFocus(QWidget* window)
{
    const QPoint spot = window->mapToGlobal(QPoint(window->width() - 40, 24));
    return chooserXdotool({ "mousemove", QString::number(spot.x()), QString::number(spot.y()), "click", "1" })
        && chooserWaitFor([&] { return window->isActiveWindow(); });
}

}
