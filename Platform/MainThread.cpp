#include "Platform/MainThread.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace kivo::MainThread {

namespace {
// Work posted and not yet run; drainForTesting waits for it to reach zero.
std::atomic<long> outstanding { 0 };
// Posted work running right now on the main thread (a nested drain must not wait for it).
long running = 0;
}

void post(std::function<void()> work)
{
    auto* app = QCoreApplication::instance();
    if (!app) {
        // Without an application there is no event loop to hand the work to;
        // dropping it silently would hide a wiring fault.
        std::fprintf(stderr, "kivo[MainThread] fault: post() without a QCoreApplication\n");
        return;
    }
    outstanding.fetch_add(1);
    QMetaObject::invokeMethod(
        app,
        [work = std::move(work)] {
            struct Done {
                Done() { ++running; }
                ~Done()
                {
                    --running;
                    outstanding.fetch_sub(1);
                }
            } done;
            work();
        },
        Qt::QueuedConnection);
}

bool isCurrent()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void assertCurrent()
{
#ifndef NDEBUG
    if (!isCurrent()) {
        std::fprintf(stderr, "kivo[MainThread] fault: called off the main thread\n");
        std::abort();
    }
#endif
}

void drainForTesting()
{
    if (!isCurrent()) {
        // Only the main thread can run its own events; waiting here would never end.
        std::fprintf(stderr, "kivo[MainThread] fault: drainForTesting() off the main thread\n");
        return;
    }
    // Work run here may post more work (and workers may still be posting);
    // Qt delivers events posted during a pass only on the next pass.
    do {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    } while (outstanding.load() > running);
}

}
