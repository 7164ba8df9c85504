#pragma once

#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsPane.h"
#include "KivoVeskApp/VeskSettingsPanes/VeskSettingsTab.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace kivo {

class Clock;
class Defaults;
class VeskSettingsModel;
class VeskSettingsView;
struct VeskUploadWorkflow;

// The one settings window of the process: made on the first request, kept
// when closed, brought forward on every later one. Its frame is kept under
// "KivoVesk.Settings.v1" and put back on the screens there are at the next
// opening.
class VeskSettingsWindowController final : public QObject {
    Q_OBJECT
public:
    struct Options {
        VeskSettingsTab::Environment tabs; // `defaults` also keeps the window's frame
        std::function<void()> checkUpdates;
        std::function<VeskUploadWorkflow()> uploadWorkflow; // none: the app's shared store
        Clock* clock = nullptr;                            // none: the system clock
    };

    static constexpr const char* frameAutosaveName = "KivoVesk.Settings.v1";
    static constexpr const char* uploadsMissingNotice
        = "Uploading to Cloudflare R2 needs its endpoint, bucket, access key ID and secret. "
          "Fill them in and save: the next upload uses them. Until then, choose Filebin to upload.";

    explicit VeskSettingsWindowController(Options options, QObject* parent = nullptr);
    ~VeskSettingsWindowController() override;

    // Shows the window on `pane`, or on the pane shown last when none.
    void show(std::optional<VeskSettingsPane> pane = std::nullopt);
    // Capture & Shortcuts, with the row that holds `key` focused (when one does).
    void showShortcut(std::optional<HotKey> key);
    // An upload to R2 without its settings: the Uploads pane, saying what is missing.
    void showUploadSettings();
    // From now until `context` goes, every "needs settings" notice opens the Uploads pane.
    void answerNeedsSettings(QObject* context);
    // Ctrl+, in any window of the application opens the window (not while a
    // shortcut recorder holds the keyboard).
    void installKeyEquivalent();

    VeskSettingsModel& model() { return *m_model; }
    QWidget* window() const { return m_window; }
    VeskSettingsView* view() const { return m_view; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Options m_options;
    VeskSettingsModel* m_model;
    QPointer<QWidget> m_window;
    VeskSettingsView* m_view = nullptr;
    bool m_filterInstalled = false;
};

}
