#pragma once

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QRasterWindow>
#include <QtCore/QTimer>

#include <functional>

// The recording tests' counter (eight black or white blocks of 40 x 120
// pixels, bit 0 leftmost, read back by CounterWindow::decode) drawn by a
// Wayland client at the top-left corner of its window, on black (full screen,
// the counter sits at the top-left corner of the screen whatever the
// desktop's placement). It counts up every `period` on the main thread's
// event loop, which the tests keep running while they wait.
class WaylandCounterWindow : public QRasterWindow {
public:
    static constexpr int blockWidth = 40;
    static constexpr int blockHeight = 120;

    explicit WaylandCounterWindow(std::chrono::milliseconds period)
    {
        setTitle(QStringLiteral("Counter"));
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            ++m_value;
            // Only the blocks change: a full-screen repaint would have the
            // desktop compose (in software, here) and share the whole screen
            // for each count, which a busy machine cannot keep up with.
            update(QRect(0, 0, 8 * blockWidth, blockHeight));
            if (onCount)
                onCount(m_value);
        });
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.start(period);
    }

    int value() const { return m_value; }

    // Told each new count, as the window is asked to draw it.
    std::function<void(int)> onCount;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), Qt::black);
        for (int bit = 0; bit < 8; ++bit)
            painter.fillRect(bit * blockWidth, 0, blockWidth, blockHeight, (m_value >> bit) & 1 ? Qt::white : Qt::black);
    }

private:
    QTimer m_timer;
    int m_value = 0;
};
