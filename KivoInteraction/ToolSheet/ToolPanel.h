#pragma once

#include <QtWidgets/QWidget>

#include <functional>

namespace kivo {

// The tool sheet's window: frameless, floating above other windows, on every
// workspace, moved by its background. It takes the keyboard (its editors have
// fields) and maps the sheet's keys: Escape cancels whatever is held, Ctrl+W
// (Ctrl alone among Shift, Ctrl, Alt and Super) cancels, Return or keypad
// Enter with none of them applies; other keys go on as usual.
class ToolPanel : public QWidget {
    Q_OBJECT
public:
    ToolPanel();

    std::function<void()> onCancel;
    std::function<void()> onApply;
    std::function<void()> onClosed;

    // True when the key was taken by the map.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPoint m_dragOffset;
};

}
