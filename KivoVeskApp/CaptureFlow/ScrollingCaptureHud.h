#pragma once

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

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
    // The panel's size within `maximum`: its whole width, and the height its
    // content takes with the longer of the two instructions, so that no empty
    // band stays under the buttons and a lost track never outgrows the panel.
    QSize fittedSize(QSize maximum);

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
};

// The 2-point accent ring around the region, outside it, as four thin windows
// along its edges. Not one window shaped to a ring: the capture leaves this
// process's windows out of every frame by their rectangles, and a ring window's
// rectangle would blank the very region being captured. Input passes through.
class ScrollingCaptureBorder final {
public:
    // region in Qt global coordinates; the ring in `colour` (invalid: the accent).
    explicit ScrollingCaptureBorder(const QRect& region, const QColor& colour = QColor());
    ~ScrollingCaptureBorder();
    ScrollingCaptureBorder(const ScrollingCaptureBorder&) = delete;
    ScrollingCaptureBorder& operator=(const ScrollingCaptureBorder&) = delete;

    void show();
    void hide();
    // The ring's outer edge: the region grown by 2 on every side.
    QRect geometry() const { return m_outer; }
    const std::vector<QWidget*>& edges() const { return m_edges; }

private:
    QRect m_outer;
    std::vector<QWidget*> m_edges;
};

}
