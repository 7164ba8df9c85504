#pragma once

#include "KivoVesk/VeskDocument.h"
#include "KivoVesk/VeskFormat.h"
#include "KivoVeskApp/Editor/VeskEditorEnvironment.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMessageBox;
class QLabel;
class QScrollArea;

namespace kivo {

class TimerHandle;
class VeskBottomBar;
class VeskCanvasView;
class VeskChromeDividerView;
class VeskEditorModel;
class VeskEditorWindow;
class VeskSaveAsPanel;
class VeskToolbar;
class VeskUploadControl;

// Runs one annotation editor: builds the model, the canvas, the window with
// its bars and hairlines, wires them together, keeps the zoom fitted, saves,
// and asks about unsaved changes before the window closes.
// Main thread only.
class VeskEditorWindowController : public QObject {
    Q_OBJECT
public:
    VeskEditorWindowController(VeskDocument document, std::optional<QString> title, bool acknowledged,
        VeskEditorEnvironment environment = {});
    ~VeskEditorWindowController() override;

    // Run as the last step when the window closes.
    std::function<void()> onClose;

    VeskEditorModel& model() const { return *m_model; }
    VeskCanvasView& canvas() const { return *m_canvas; }
    VeskEditorWindow* window() const { return m_window.get(); }
    QScrollArea& scrollArea() const { return *m_scrollArea; }
    VeskToolbar& toolbar() const { return *m_toolbar; }
    VeskBottomBar& bottomBar() const { return *m_bottomBar; }
    VeskUploadControl& uploadControl() const { return *m_uploadControl; }
    VeskChromeDividerView& cropHairline() const { return *m_cropHairline; }
    bool closeAlertIsVisible() const { return m_closeAlertIsVisible; }
    bool allowsClose() const { return m_allowsClose; }
    QMessageBox* closeAlert() const;
    VeskSaveAsPanel* saveAsPanel() const;

    void showWindow();
    // Answers (possibly later, after the alert) whether the editor may close.
    // Asked while the alert is already up (closing the window, then a quit),
    // each asker gets the alert's one answer.
    void reviewUnsavedChanges(std::function<void(bool)> answer);
    void save(Qt::KeyboardModifiers modifiers);
    void saveAs(Qt::KeyboardModifiers modifiers);
    void fitToWindow();
    void presentError(const std::exception& error);

    // The window's delegate.
    bool windowShouldClose();
    void windowWillClose();
    void windowDidResize();

    // The keyboard modifiers held now (Alt keeps the editor open after an output).
    static Qt::KeyboardModifiers currentModifiers();

private:
    void build(const std::optional<QString>& title);
    void modelDidChange();
    bool outputCloseIsBlocked() const;
    void finishTextEditing();
    void writeSaveAs(const VeskDocument& frozen, const std::filesystem::path& destination, VeskFormat format,
        double quality, double scale, Qt::KeyboardModifiers modifiers);
    void showColorNotice(const QString& text);
    void presentEmojiPicker(QWidget* anchor);
    void chooseImportImage();
    VeskUploadControl* makeUploadControl();

    VeskEditorEnvironment m_environment;
    std::unique_ptr<VeskEditorModel> m_model;
    std::unique_ptr<VeskEditorWindow> m_window;
    VeskCanvasView* m_canvas = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    VeskToolbar* m_toolbar = nullptr;
    VeskBottomBar* m_bottomBar = nullptr;
    VeskUploadControl* m_uploadControl = nullptr;
    VeskChromeDividerView* m_cropHairline = nullptr;
    QPointer<QMessageBox> m_closeAlert;
    QPointer<VeskSaveAsPanel> m_saveAsPanel;
    QLabel* m_notice = nullptr;
    std::unique_ptr<TimerHandle> m_noticeTimer;
    bool m_closeAlertIsVisible = false;
    // Who waits for the close alert's answer, in the order they asked.
    std::vector<std::function<void(bool)>> m_closeAlertAnswers;
    // Who asked the close question while the Save As panel was up.
    std::vector<std::function<void(bool)>> m_saveAsAnswers;
    bool m_allowsClose = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}
