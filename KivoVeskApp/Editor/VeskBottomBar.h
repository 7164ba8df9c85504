#pragma once

#include <QtWidgets/QWidget>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QMenu;

namespace kivo {

class ProcessLauncher;
class VeskBarButton;
class VeskBarMenu;
class VeskDragHandleView;
class VeskEditorModel;
class VeskShareSession;
struct VeskShareTarget;

// The strip under the canvas: from left to right the zoom menu, the drag
// handle, a gap, share, duplicate and copy, and the upload control's place.
// It reads the model's zoom; its actions come from the window controller.
class VeskBottomBar : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(std::optional<double>)> zoom; // none: fit to window
        std::function<void()> copy;                      // the editor's Ctrl+C
        std::function<void(const std::exception&)> error; // shown for this editor window
    };

    static constexpr int height = 44;
    static constexpr int zoomMenuWidth = 85;
    static constexpr int uploadControlMinimumWidth = 184;

    VeskBottomBar(VeskEditorModel& model, Actions actions, QWidget* parent = nullptr);
    ~VeskBottomBar() override;

    // The upload control takes the trailing place (the bar keeps it).
    void setUploadControl(QWidget* control);
    QHBoxLayout* outputsRow() const { return m_uploadSlot; }

    // The programs shares start, and the targets offered; the desktop's by default.
    void setShareLauncher(ProcessLauncher& launcher,
        std::function<std::vector<VeskShareTarget>(const std::filesystem::path&)> targets);
    // The editor window is closing: shared files go.
    void editorWindowWillClose();

    void share();
    void duplicate();
    // Parks a snapshot of the capture on the float shelf and shows it.
    void floatOnShelf();
    // The share menu for a file of this bar's session, as it would open.
    std::unique_ptr<QMenu> buildShareMenu(const std::filesystem::path& file);
    VeskShareSession& shareSession();

    // "50 %": the factor in percent, truncated toward zero.
    static QString percentLabel(double factor);

    VeskBarMenu* zoomMenu() const { return m_zoomMenu; }
    VeskDragHandleView* dragHandle() const { return m_dragHandle; }
    VeskBarButton* shareButton() const { return m_share; }
    VeskBarButton* duplicateButton() const { return m_duplicate; }
    VeskBarButton* copyButton() const { return m_copy; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshZoom();

    VeskEditorModel* m_model;
    Actions m_actions;
    VeskBarMenu* m_zoomMenu = nullptr;
    VeskDragHandleView* m_dragHandle = nullptr;
    VeskBarButton* m_share = nullptr;
    VeskBarButton* m_duplicate = nullptr;
    VeskBarButton* m_copy = nullptr;
    QHBoxLayout* m_uploadSlot = nullptr;
    ProcessLauncher* m_launcher;
    std::function<std::vector<VeskShareTarget>(const std::filesystem::path&)> m_shareTargets;
    std::unique_ptr<VeskShareSession> m_shareSession;
};

}
