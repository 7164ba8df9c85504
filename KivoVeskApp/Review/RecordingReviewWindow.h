#pragma once

#include <QtWidgets/QWidget>

#include <functional>

class QKeyEvent;

namespace kivo {

// One review window: the video above, the controls below, both laid out by
// its controller. Key presses anywhere in it go to the controller first (a key
// it handles goes nowhere else, not even to a shortcut), and closing asks the
// controller.
class RecordingReviewWindow : public QWidget {
    Q_OBJECT
public:
    struct Delegate {
        std::function<bool()> shouldClose;
        std::function<void()> willClose;
        std::function<bool(const QKeyEvent&)> handleKey;
    };

    RecordingReviewWindow();
    ~RecordingReviewWindow() override;

    void setDelegate(Delegate delegate) { m_delegate = std::move(delegate); }
    // A window-modal dialog (Save As, an alert) is up over this window.
    bool hasAttachedSheet() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Delegate m_delegate;
};

}
