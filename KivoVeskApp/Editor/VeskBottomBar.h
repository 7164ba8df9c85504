#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;

namespace kivo {

class VeskBarButton;
class VeskBarMenu;
class VeskEditorModel;

// The bar under the canvas: zoom on the leading side, the outputs on the
// trailing side. The outputs row is an open slot: copy and save sit there
// now, and the drag handle, share and upload controls join it.
class VeskBottomBar : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(std::optional<double>)> zoom; // none: fit to window
        std::function<void()> copy;
        std::function<void()> save;
    };

    VeskBottomBar(VeskEditorModel& model, Actions actions, QWidget* parent = nullptr);

    // Where further output controls go, in front of copy and save.
    QHBoxLayout* outputsRow() const { return m_outputs; }
    VeskBarMenu* zoomMenu() const { return m_zoomMenu; }
    VeskBarButton* copyButton() const { return m_copy; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshZoom();

    VeskEditorModel* m_model;
    Actions m_actions;
    VeskBarMenu* m_zoomMenu = nullptr;
    VeskBarButton* m_copy = nullptr;
    QHBoxLayout* m_outputs = nullptr;
};

}
