#include "Platform/Clock.h"

#include "Platform/MainThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <limits>

namespace kivo {

namespace {

// One scheduled timer of the real clock. The QTimer lives on the main thread and
// is only touched there; the flag lets any thread cancel without a race.
struct SystemTimer {
    std::atomic<bool> cancelled { false };
    std::function<void()> action;
    QPointer<QTimer> timer;
};

int toMilliseconds(Clock::Duration duration)
{
    using namespace std::chrono;
    if (duration <= Clock::Duration::zero())
        return 0;
    auto ms = ceil<milliseconds>(duration).count();
    return ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(ms);
}

void onMainThread(std::function<void()> work)
{
    if (MainThread::isCurrent())
        work();
    else if (QCoreApplication::instance())
        MainThread::post(std::move(work));
}

class SystemClock final : public Clock {
public:
    Instant now() const override { return std::chrono::steady_clock::now(); }
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }

    TimerHandle schedule(Duration delay, std::function<void()> action) override
    {
        return start(delay, false, std::move(action));
    }

    TimerHandle scheduleRepeating(Duration interval, std::function<void()> action) override
    {
        return start(interval, true, std::move(action));
    }

private:
    static TimerHandle start(Duration delay, bool repeating, std::function<void()> action)
    {
        auto entry = std::make_shared<SystemTimer>();
        entry->action = std::move(action);
        int milliseconds = toMilliseconds(delay);
        if (repeating && milliseconds == 0)
            milliseconds = 1; // a zero-interval repeating timer would starve the event loop
        onMainThread([entry, milliseconds, repeating] {
            if (entry->cancelled.load())
                return;
            auto* timer = new QTimer(QCoreApplication::instance());
            timer->setTimerType(Qt::PreciseTimer);
            timer->setSingleShot(!repeating);
            timer->setInterval(milliseconds);
            entry->timer = timer;
            QObject::connect(timer, &QTimer::timeout, timer, [entry, timer, repeating] {
                if (entry->cancelled.load())
                    return;
                if (!repeating) {
                    // Fired: the handle's later cancel has nothing left to do.
                    entry->cancelled.store(true);
                    auto action = std::move(entry->action);
                    entry->action = nullptr;
                    timer->deleteLater();
                    if (action)
                        action();
                    return;
                }
                auto action = entry->action; // a cancel inside the action must not destroy it mid-call
                if (action)
                    action();
            });
            timer->start();
        });
        return TimerHandle([entry] {
            entry->cancelled.store(true);
            onMainThread([entry] {
                entry->action = nullptr;
                if (entry->timer) {
                    entry->timer->stop();
                    entry->timer->deleteLater();
                }
            });
        });
    }
};

}

Clock& Clock::system()
{
    // Never destroyed: handles may be dropped during static destruction.
    static auto* clock = new SystemClock;
    return *clock;
}

}
