#pragma once

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <functional>

class QLabel;

namespace kivo {

// What the scrolling capture's HUD shows.
struct ScrollingCaptureState {
    QImage preview;
    long long height = 0;
    bool isLost = false;
};

// The small floating panel beside a scrolling capture's region: a preview of
// the stitched image, what to do, the height so far, Done and Cancel. Return or
// keypad Enter is Done; Escape, and closing the window, is Cancel. It never sits
// over the region (the caller places it), so it is never stitched in.
class ScrollingCaptureHud final : public QWidget {
public:
    ScrollingCaptureHud(std::function<void()> done, std::function<void()> cancel);

    void setState(const ScrollingCaptureState& state);
    // Narrower than 300: the preview column shrinks to 32.
    void setCompact(bool compact);

    QString instructionText() const;
    QString heightText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class Preview;
    std::function<void()> m_done;
    std::function<void()> m_cancel;
    Preview* m_preview;
    QLabel* m_instruction;
    QLabel* m_height;
    bool m_answered = false;
};

// The 2-point accent ring around the region, outside it: one window shaped to
// the ring, so the region itself stays uncovered and input passes through.
class ScrollingCaptureBorder final : public QWidget {
public:
    // region in Qt global coordinates.
    explicit ScrollingCaptureBorder(const QRect& region);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}
