#pragma once

#include <QtWidgets/QWidget>

#include <functional>

namespace kivo {

class FloatShelf;
class FloatSurface;

// The shelf's floating window: frameless, above other windows, on every
// workspace, shown without taking the focus from the application the user
// works in; it becomes the active window only when the user clicks it. Its
// content is the kit's panel surface with the float surface over it.
class FloatShelfPanel : public QWidget {
    Q_OBJECT
public:
    explicit FloatShelfPanel(FloatShelf& shelf);
    FloatSurface* surface() const { return m_surface; }

protected:
    bool event(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void pinToEveryWorkspace();

    FloatShelf& m_shelf;
    QWidget* m_backdrop = nullptr;
    FloatSurface* m_surface = nullptr;
};

}
