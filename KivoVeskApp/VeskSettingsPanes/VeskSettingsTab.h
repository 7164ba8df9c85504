#pragma once

#include "KivoInteraction/HotKey.h"
#include "KivoVesk/Capture/CaptureMode.h"
#include "KivoVesk/Recording/RecordingCapabilities.h"
#include "KivoVeskApp/Editor/VeskSettingsStore.h"
#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsPane.h"
#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsTabState.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace kivo {

class Defaults;
class SerialExecutor;
class SettingsPage;
class SettingsSection;
class VeskFeature;
class VeskRecordingMicrophoneDeniedNotice;
class VeskRecordingMicrophonePermission;
class VeskSettingsSwitch;
class VeskShortcutRecorder;
struct VeskUploadWorkflow;

// The content of the General, Capture & Shortcuts, Recording and Output panes.
// It reads the stores once, when it is made, keeps its own copy of every value
// it shows, and writes each change to its preference key at the moment the
// user makes it: there is no save step, and showing a pane writes nothing.
// A failed action shows as one error line at the end of the pane.
class VeskSettingsTab final : public QWidget {
    Q_OBJECT
public:
    // The recording flow's two shortcuts ("record", "stop"); empty functions
    // while there is no recording flow, and then those rows show "Disabled".
    struct RecordingShortcuts {
        std::function<std::optional<HotKey>(const std::string& shortcut)> hotKey;
        std::function<void(const std::string& shortcut, std::optional<HotKey>)> setHotKey;
        explicit operator bool() const { return hotKey && setHotKey; }
    };

    // What the tab reaches outside itself; the settings view fills it for the
    // application, tests with stand-ins.
    struct Environment {
        Defaults* defaults = nullptr; // none: the standard preferences
        VeskFeature* feature = nullptr;
        std::function<void()> openUploads;
        std::optional<std::string> migrationNotice;
        RecordingShortcuts recordingShortcuts;
        std::optional<RecordingCapabilities> capabilities; // none: this machine's
        std::optional<bool> permissionGranted;             // none: asked of the display
        // The folder dialog; answers the chosen folder or none when cancelled.
        std::function<std::optional<std::filesystem::path>(const std::filesystem::path& start, QWidget* parent)> chooseFolder;
        // Builds the upload workflow for the R2 readiness check; none: the app's.
        std::function<VeskUploadWorkflow()> uploadWorkflow;
        std::function<void()> postNeedsSettings; // none: the process-wide notice
        std::function<void(bool)> setRecentEnabled; // none: the shared Recent store
        std::function<void()> clearRecent;
        std::function<void()> openKeyboardShortcuts; // none: the desktop's settings, where known
        std::function<void()> openPermissionHelp;
        std::function<void()> openSetupChecklist;
        // The microphone's access for the Recording pane; none: the sound server's.
        std::function<std::shared_ptr<VeskRecordingMicrophonePermission>()> microphonePermission;
    };

    VeskSettingsTab(VeskSettingsPane pane, Environment environment, QWidget* parent = nullptr);
    ~VeskSettingsTab() override;

    VeskSettingsPane pane() const { return m_pane; }
    const VeskSettingsTabState& state() const { return m_state; }
    SettingsPage* page() const { return m_page; }
    QLabel* errorLine() const { return m_errorLine; }
    // The notice below the Microphone row; none outside the Recording pane.
    VeskRecordingMicrophoneDeniedNotice* microphoneNotice() const;
    // The shortcut row's key cap of a capture mode or a recording shortcut.
    VeskShortcutRecorder* recorder(const std::string& shortcut) const;
    // Runs after each answer of the R2 readiness check (tests wait on it).
    std::function<void()> afterDestinationCheck;

    // Every section is made anew (rows show the stored combinations again);
    // the tab's own values stay as they are.
    void rebuild();
    void followCapabilitiesProbe();
    // Focuses the shortcut row that holds `key`; false when no row does.
    bool focusShortcut(const HotKey& key);
    void setError(std::optional<std::string> message);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Defaults& defaults() const;
    QString text(const char* english) const;
    QWidget* rowAccessory(std::initializer_list<QWidget*> content) const;
    QWidget* makeRow(const char* titleKey, std::initializer_list<QWidget*> accessory) const;
    QWidget* makeRow(const QString& title, std::initializer_list<QWidget*> accessory) const;
    QWidget* makeSwitch(const QString& title, bool on, std::function<void(bool)> changed);
    static QLabel* makeErrorLabel(const QString& message);

    void buildSections();
    // Capture & Shortcuts.
    void addCaptureSection();
    std::vector<QWidget*> shortcutRow(CaptureMode mode, const QString& title);
    std::vector<QWidget*> recordingShortcutRow(const std::string& shortcut, const QString& title);
    void refreshShortcutMessage();
    // The X11 note under the shortcuts, naming the user's own keys.
    QString captureKeysNote() const;
    QWidget* desktopShortcutsOffer();
    // Recording.
    void addRecordingSection();
    void setMicrophone(bool on);
    void refreshMicrophoneAccess();
    void showMicrophoneNotice();
    // Output, General.
    void addOutputSections();
    void addGeneralSections();
    void chooseQuickSaveFolder();
    void destinationChanged(VeskUploadDestination destination);
    void refreshPermission();

    VeskSettingsPane m_pane;
    Environment m_environment;
    VeskSettingsTabState m_state;
    RecordingCapabilities m_capabilities;
    QVBoxLayout* m_layout = nullptr;
    SettingsPage* m_page = nullptr;
    QLabel* m_errorLine = nullptr;
    QLabel* m_shortcutMessage = nullptr;
    std::vector<std::pair<std::string, QPointer<VeskShortcutRecorder>>> m_recorders;
    std::unique_ptr<SerialExecutor> m_checks;
    std::shared_ptr<VeskRecordingMicrophonePermission> m_microphonePermission;
    QPointer<VeskSettingsSwitch> m_microphoneSwitch;
    QPointer<VeskRecordingMicrophoneDeniedNotice> m_microphoneNotice;
    std::shared_ptr<int> m_destinationGeneration = std::make_shared<int>(0);
};

}
