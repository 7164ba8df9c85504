#pragma once

#include <QtCore/QPoint>
#include <QtWidgets/QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QDrag;

namespace kivo {

class VeskEditorModel;
class VeskFilePromise;

// The "Drag Me" pill of the bottom bar. Pressing it and moving 3 points
// renders the document once (VeskFilePromise) and starts a drag that offers
// the PNG file's URL and its bytes; when the drag ends, the drop (what the
// receiver did, the keys held, whether it landed on one of our own windows)
// goes to the promise, which decides whether the editor may close.
class VeskDragHandleView : public QWidget {
    Q_OBJECT
public:
    using ErrorHandler = std::function<void(const std::exception&)>;
    // Runs the drag; the platform's blocking QDrag::exec by default. Tests
    // stand in for the receiver here.
    using RunDrag = std::function<Qt::DropAction(QDrag&)>;

    VeskDragHandleView(VeskEditorModel& model, ErrorHandler error, const QString& title, QWidget* parent = nullptr);
    ~VeskDragHandleView() override;

    static constexpr double dragThreshold = 3;

    bool hovering() const { return m_hovering; }
    bool pressed() const { return m_pressed; }
    bool dragging() const { return m_dragging; }
    QString title() const { return m_title; }
    void setRunDrag(RunDrag run) { m_runDrag = std::move(run); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void beginDragIfNeeded(QPoint windowPoint);
    void endPress();

    VeskEditorModel* m_model;
    ErrorHandler m_error;
    QString m_title;
    RunDrag m_runDrag;
    std::shared_ptr<VeskFilePromise> m_promise;
    bool m_hovering = false;
    bool m_pressed = false;
    std::optional<QPoint> m_dragStart; // window coordinates
    bool m_dragging = false;
};

}
