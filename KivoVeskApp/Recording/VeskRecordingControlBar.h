#pragma once

#include "KivoVeskApp/Recording/VeskRecordingControlModel.h"

#include <QtWidgets/QWidget>

#include <memory>

namespace kivo {

class VeskBarButton;
class VeskRecordingPermissionPopoverHost;
class VeskRecordingInputToggle;
class VeskRecordingMenuButton;

// The toolbar over the screen while a recording is prepared, 708 x 60 points on
// the kit's capsule: the target kind (Area, Window, Full Screen), the inputs,
// the options menu, Record (Return) and Cancel (Esc). It keeps no recording
// state: it shows the control model and calls it, and is rebuilt from the
// model whenever the model changes. Its own state is which popover is open.
class VeskRecordingControlBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barWidth = 708;
    static constexpr int barHeight = 60;

    explicit VeskRecordingControlBar(VeskRecordingControlModel& model, QWidget* parent = nullptr);
    ~VeskRecordingControlBar() override;

    VeskRecordingControlModel& model() const { return *m_model; }
    // Reads the model again; runs after every change of it.
    void refresh();
    // The access refresh the bar runs when shown and when the app becomes active.
    void refreshPermissions();

    bool noticePresented() const { return m_noticePresented; }
    bool cameraPermissionPresented() const { return m_cameraPermissionPresented; }
    bool microphonePermissionPresented() const { return m_microphonePermissionPresented; }
    // The popover's "Done", Esc, or the user closing it.
    void dismissPermissionPopover(VeskRecordingControlModel::PermissionKind kind);
    VeskRecordingPermissionPopoverHost* permissionPopovers() const { return m_permissionPopovers; }
    VeskRecordingMenuButton* avatarChooser() const { return m_avatarChooser; }
    VeskRecordingMenuButton* microphoneChooser() const { return m_microphoneChooser; }

    // The parts, for tests and the overlay's keys.
    VeskBarButton* areaButton() const { return m_area; }
    VeskRecordingMenuButton* windowButton() const { return m_window; }
    VeskBarButton* fullScreenButton() const { return m_fullScreen; }
    VeskRecordingInputToggle* cameraToggle() const { return m_camera; }
    VeskRecordingInputToggle* microphoneToggle() const { return m_microphone; }
    VeskRecordingInputToggle* systemAudioToggle() const { return m_systemAudio; }
    VeskRecordingInputToggle* cursorToggle() const { return m_cursor; }
    VeskRecordingInputToggle* clicksToggle() const { return m_clicks; }
    VeskRecordingMenuButton* optionsButton() const { return m_options; }
    VeskBarButton* recordButton() const { return m_record; }
    VeskBarButton* cancelButton() const { return m_cancel; }

signals:
    // A popover's flag changed; the overlay shows or hides the popover.
    void popoversChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void pressCamera();
    void pressMicrophone();
    bool cameraPermissionRequired() const;
    bool microphonePermissionRequired() const;

    VeskRecordingControlModel* m_model;
    VeskBarButton* m_area = nullptr;
    VeskRecordingMenuButton* m_window = nullptr;
    VeskBarButton* m_fullScreen = nullptr;
    VeskRecordingInputToggle* m_camera = nullptr;
    VeskRecordingMenuButton* m_avatarChooser = nullptr;
    VeskRecordingInputToggle* m_microphone = nullptr;
    VeskRecordingMenuButton* m_microphoneChooser = nullptr;
    VeskRecordingInputToggle* m_systemAudio = nullptr;
    VeskRecordingInputToggle* m_cursor = nullptr;
    VeskRecordingInputToggle* m_clicks = nullptr;
    VeskRecordingMenuButton* m_options = nullptr;
    VeskBarButton* m_record = nullptr;
    VeskBarButton* m_cancel = nullptr;
    VeskRecordingPermissionPopoverHost* m_permissionPopovers = nullptr;
    bool m_noticePresented = false;
    bool m_cameraPermissionPresented = false;
    bool m_microphonePermissionPresented = false;
    std::optional<std::string> m_shownNotice;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}
