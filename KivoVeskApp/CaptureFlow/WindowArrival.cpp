/*
 * Holds back callbacks until a set of windows has been exposed, or until a single-shot timer runs
 * out. Windows are added first and callbacks queued after; an event filter on each window strikes
 * it off at its first exposure. Both the last exposure and the timer end in the same step, which
 * empties the lists and runs the callbacks in the order they were queued.
 */
#include "KivoVeskApp/CaptureFlow/WindowArrival.h"

#include "KivoVeskApp/CaptureFlow/CaptureFlowLog.h"

#include <QtCore/QEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <utility>

namespace kivo {

WindowArrival::WindowArrival(QObject* parent)
    : QObject(parent)
{
    m_limit.setSingleShot(true);
    m_limit.setInterval(limitMilliseconds);
    connect(&m_limit, &QTimer::timeout, this, [this] {
        captureFlowLog().info("Windows shown again had not drawn after " + std::to_string(limitMilliseconds) + " ms: not waited for longer");
        arrive();
    });
}

void WindowArrival::await(const std::vector<QWidget*>& shown)
{
    for (QWidget* widget : shown) {
        QWindow* window = widget->windowHandle();
        // A widget without a native window would never send the event, and an exposed one may not
        // send another, so neither is waited for.
        if (!window || window->isExposed())
            continue;
        window->installEventFilter(this);
        m_awaited.emplace_back(window);
    }
    // The limit runs from the first window of a round: one added 900 ms later gets only the
    // remaining 100 ms.
    if (!m_awaited.empty() && !m_limit.isActive())
        m_limit.start();
}

void WindowArrival::then(std::function<void()> next)
{
    // An empty list with the timer still running means the last window was just exposed and the
    // queued arrival is pending, so the callback must wait for it too.
    if (m_awaited.empty() && !m_limit.isActive())
        return next();
    m_next.push_back(std::move(next));
}

bool WindowArrival::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Expose) {
        auto* window = static_cast<QWindow*>(watched);
        if (window->isExposed() && std::erase(m_awaited, QPointer<QWindow>(window)) > 0) {
            window->removeEventFilter(this);
            // The window draws and hands its picture to the desktop as the
            // exposure is handled: what is shown after it comes after that.
            if (allDrawn())
                QTimer::singleShot(0, this, [this] {
                    // Checked again because another window may have been added before this queued
                    // call ran.
                    if (allDrawn())
                        arrive();
                });
        }
    }
    return QObject::eventFilter(watched, event);
}

bool WindowArrival::allDrawn() const
{
    return std::all_of(m_awaited.begin(), m_awaited.end(), [](const QPointer<QWindow>& window) { return window.isNull(); });
}

void WindowArrival::arrive()
{
    m_limit.stop();
    for (const QPointer<QWindow>& window : std::exchange(m_awaited, {}))
        if (window)
            window->removeEventFilter(this);
    // The list is moved out first, so a callback may safely queue others or await more windows
    // while this loop runs.
    for (auto& next : std::exchange(m_next, {}))
        next();
}

}
