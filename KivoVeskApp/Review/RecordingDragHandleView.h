#pragma once

#include <QtCore/QPoint>
#include <QtWidgets/QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QDrag;

namespace kivo {

class RecordingFilePromise;
class RecordingReviewModel;

// The review bar's "Drag Me" handle. Pressing it and moving 3 points asks the
// model for an outgoing copy of the edited recording (rendering it when the
// edits need it); when the copy is ready and the button is still down, a drag
// offers the copy's URI list and its video/mp4 type. The drop (what the
// receiver did, the keys held, whether it landed on one of our own windows)
// settles the promise, which may count the output and close the window.
class RecordingDragHandleView : public QWidget {
    Q_OBJECT
public:
    using ErrorHandler = std::function<void(std::exception_ptr)>;
    // Runs the drag; the platform's blocking QDrag::exec by default.
    using RunDrag = std::function<Qt::DropAction(QDrag&)>;
    // Whether the left button is still down; the pointer's state by default.
    using ButtonIsDown = std::function<bool()>;

    static constexpr double dragThreshold = 3;

    RecordingDragHandleView(RecordingReviewModel& model, const QString& title, ErrorHandler error, QWidget* parent = nullptr);
    ~RecordingDragHandleView() override;

    void setHandleEnabled(bool enabled);
    bool handleEnabled() const { return m_isEnabled; }
    bool isPreparing() const { return m_preparing; }
    void setRunDrag(RunDrag run) { m_runDrag = std::move(run); }
    void setButtonIsDown(ButtonIsDown check) { m_buttonIsDown = std::move(check); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void beginDragIfNeeded(QPoint windowPoint);
    void runDrag(const std::shared_ptr<RecordingFilePromise>& promise);

    RecordingReviewModel* m_model;
    QString m_title;
    ErrorHandler m_error;
    RunDrag m_runDrag;
    ButtonIsDown m_buttonIsDown;
    std::optional<QPoint> m_start; // window coordinates
    std::shared_ptr<RecordingFilePromise> m_promise;
    bool m_preparing = false;
    bool m_isEnabled = true;
};

}
