#pragma once

#include "KivoVeskApp/Editor/VeskSettingsStore.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QAbstractButton;
class QMessageBox;

namespace kivo {

class Defaults;
class VeskBarButton;
class VeskBarMenu;
class VeskEditorModel;
class VeskUploadStatus;
struct VeskUploadEnvironment;

// The bottom bar's upload control. Idle, failed and uncertain it is a split
// button (the upload, or its retry, and a menu of the two destinations);
// while uploading, the progress with a cancel button; after an upload, what
// was copied. It only reads the editor's upload status, starts uploads and
// cancels them; a retry of an upload whose outcome is unknown is confirmed
// first, since it may store the file twice. Main thread only.
class VeskUploadControl : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        // Starts an upload to a destination (the editor's VeskEditorUpload::start).
        std::function<void(VeskUploadDestination)> startUpload;
        // The destination the idle title names when none was chosen yet.
        std::function<VeskUploadDestination()> resolveDestination;
    };

    VeskUploadControl(VeskEditorModel& model, Actions actions, QWidget* parent = nullptr);
    ~VeskUploadControl() override;
    // The control over VeskEditorUpload with the given environment.
    static VeskUploadControl* forEditor(VeskEditorModel& model, const VeskUploadEnvironment& environment,
        QWidget* parent = nullptr);

    // The control's width in every state: the widest of its eight texts in
    // the 12-point medium font plus 67, at least 184.
    static double controlWidth();

    // The split button's main action and the destination menu's entries.
    void mainAction();
    void requestUpload(VeskUploadDestination destination);
    // Re-reads the destination preference and the shared configuration.
    void refreshDestination();

    const std::optional<VeskUploadDestination>& chosenDestination() const { return m_chosen; }
    const std::optional<VeskUploadDestination>& retryDestination() const { return m_retry; }
    VeskUploadStatus& status() const { return *m_status; }
    QAbstractButton* mainButton() const { return m_main; }
    VeskBarMenu* destinationMenu() const { return m_menu; }
    VeskBarButton* cancelButton() const { return m_cancel; }
    QWidget* progressRow() const { return m_progress; }
    QWidget* resultCaption() const { return m_result; }
    // The retry confirmation while it is up.
    QMessageBox* confirmation() const;
    // The title the main button shows (idle: the destination's).
    QString mainTitle() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void confirmUnknownRetry();
    VeskUploadDestination shownDestination() const;

    VeskEditorModel* m_model;
    VeskUploadStatus* m_status;
    Actions m_actions;
    std::optional<VeskUploadDestination> m_chosen;
    std::optional<VeskUploadDestination> m_retry;
    std::optional<VeskUploadDestination> m_resolved;
    QAbstractButton* m_main = nullptr;
    VeskBarMenu* m_menu = nullptr;
    QWidget* m_progress = nullptr;
    VeskBarButton* m_cancel = nullptr;
    QWidget* m_result = nullptr;
    QPointer<QMessageBox> m_confirmation;
    Defaults* m_defaults;
    std::uint64_t m_preferenceObserver = 0;
};

}
