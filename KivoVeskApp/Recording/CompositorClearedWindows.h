#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <functional>
#include <vector>

class QWidget;
class QWindow;

namespace kivo {

// Takes windows of ours out of what the compositor composes, and answers
// once it has reported a picture of the screen without them. Closing a window
// is no such proof: the desktop lets a closing window fade out (GNOME: 150 ms)
// with no word to the client, and a screen share meanwhile sends pictures
// that still show it. So each window first draws nothing (a change of its
// content, which the compositor shows at its next frame, with no fade); the
// compositor's frame callback (which Qt turns into the window's update
// request) says that frame was shown; a second round, drawn after that
// answer, proves that the empty content was what it showed. Only then does
// the caller close the windows. Main thread.
class CompositorClearedWindows final : public QObject {
    Q_OBJECT
public:
    // The longest wait for the compositor; past it the answer comes anyway
    // and the log says so.
    static constexpr int limitMilliseconds = 1000;

    explicit CompositorClearedWindows(QObject* parent = nullptr);
    ~CompositorClearedWindows() override;

    // Empties the windows on show and runs `cleared` once (from the event
    // loop when it waited, else at once: no window on show). A second call
    // drops the first one's answer.
    void clear(const std::vector<QWidget*>& windows, std::function<void()> cleared);
    // Drops a pending answer.
    void cancel();
    bool isWaiting() const { return static_cast<bool>(m_cleared); }

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void drawRound();
    void finish();

    struct Watched {
        QPointer<QWidget> widget;
        QPointer<QWindow> window;
        bool answered = false;
    };
    std::vector<Watched> m_windows;
    std::function<void()> m_cleared;
    QTimer m_limit;
    int m_round = 0; // every round and cancel() is a new one: older answers are dropped
    int m_roundsDrawn = 0;
};

}
