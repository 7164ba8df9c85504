/*
 * Hides the contents of the given windows, waits for rounds of update requests from them and then
 * runs one callback. clear() collects the windows and starts the time limit, drawRound() asks for
 * new frames, and eventFilter() notes the answers until a round is complete. The last round and
 * the timer both end in finish(), which resets everything through cancel() before it calls back.
 */
#include "KivoVeskApp/Recording/CompositorClearedWindows.h"

#include "KivoVeskApp/Recording/RecordingAppLog.h"
#include "Platform/Log.h"

#include <QtCore/QEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <utility>

namespace kivo {

namespace {

constexpr int clearedRounds = 2;

}

CompositorClearedWindows::CompositorClearedWindows(QObject* parent)
    : QObject(parent)
{
    m_limit.setSingleShot(true);
    m_limit.setInterval(limitMilliseconds);
    connect(&m_limit, &QTimer::timeout, this, [this] {
        recordingAppLog().info("The compositor showed no frame without our windows within "
            + std::to_string(limitMilliseconds) + " ms: going on");
        finish();
    });
}

CompositorClearedWindows::~CompositorClearedWindows()
{
    cancel();
}

// The children stay hidden afterwards: neither finish() nor cancel() shows them again.
void CompositorClearedWindows::clear(const std::vector<QWidget*>& windows, std::function<void()> cleared)
{
    cancel();
    for (QWidget* widget : windows) {
        if (!widget || !widget->isVisible() || !widget->windowHandle())
            continue;
        // The window itself is translucent and paints nothing: without its
        // children it shows nothing.
        for (QWidget* child : widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            child->hide();
        m_windows.push_back(Watched { widget, widget->windowHandle() });
        widget->windowHandle()->installEventFilter(this);
    }
    if (m_windows.empty())
        return cleared();
    m_cleared = std::move(cleared);
    m_roundsDrawn = 0;
    m_limit.start();
    drawRound();
}

void CompositorClearedWindows::drawRound()
{
    ++m_round;
    ++m_roundsDrawn;
    for (Watched& watched : m_windows) {
        // A window destroyed since the last round can send no event, so it counts as answered;
        // otherwise the round would last until the time limit.
        watched.answered = !watched.widget || !watched.window;
        if (watched.answered)
            continue;
        // repaint() draws the empty content now; requestUpdate() then asks for the event that
        // eventFilter() takes as the answer.
        watched.widget->repaint();
        watched.window->requestUpdate();
    }
    if (std::all_of(m_windows.begin(), m_windows.end(), [](const Watched& w) { return w.answered; }))
        finish();
}

bool CompositorClearedWindows::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::UpdateRequest && m_cleared) {
        for (Watched& entry : m_windows)
            if (entry.window == watched)
                entry.answered = true;
        if (std::all_of(m_windows.begin(), m_windows.end(), [](const Watched& w) { return w.answered; })) {
            // Not from inside the window's own event: the next round paints.
            QTimer::singleShot(0, this, [this, round = m_round] {
                // A further update request after the round is complete queues this step twice with
                // the same number. The first to run raises m_round, in drawRound() or through
                // finish(), and the second stops here.
                if (!m_cleared || round != m_round)
                    return;
                if (m_roundsDrawn < clearedRounds)
                    drawRound();
                else
                    finish();
            });
        }
    }
    // The event is only observed: the base class returns false, so the window still handles it.
    return QObject::eventFilter(watched, event);
}

void CompositorClearedWindows::finish()
{
    // Taken out before cancel(), which would drop it, and run last, when the state is already
    // reset, so the callback may call clear() again.
    auto cleared = std::exchange(m_cleared, nullptr);
    cancel();
    if (cleared)
        cleared();
}

void CompositorClearedWindows::cancel()
{
    m_cleared = nullptr;
    m_limit.stop();
    ++m_round;
    for (const Watched& watched : std::exchange(m_windows, {}))
        if (watched.window)
            watched.window->removeEventFilter(this);
}

}
