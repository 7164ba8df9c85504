#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;

namespace kivo {

class KivoButton;
class KivoDialogChrome;
class ToolSheetReport;

// The sheet around an editor, a confirmation or other content: the dialog
// frame (320 points) with the title and subtitle, the content and its hint
// ("!" at the start draws it in the danger colour), then an optional "Save
// Preset…" button above the cancel and apply buttons. Apply and save are off
// while the content reports itself not ready.
class ToolSheetView : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(bool)> onEnabledChange;
        std::function<void()> onCancel;
        std::function<void()> onApply;
        std::function<void()> onSavePreset; // none: no button
    };
    // `cancelLabel` none: "Cancel".
    ToolSheetView(const QString& title, const QString& subtitle, const QString& primaryLabel,
        const std::optional<QString>& cancelLabel, QWidget* content, ToolSheetReport* report, Actions actions);

    void setSubtitle(const QString& subtitle);
    KivoDialogChrome& chrome() const { return *m_chrome; }
    QLabel* hintLabel() const { return m_hint; }
    KivoButton* primaryButton() const { return m_primary; }
    KivoButton* cancelButton() const { return m_cancel; }
    KivoButton* savePresetButton() const { return m_savePreset; }
    bool isReady() const { return m_enabled; }

private:
    void showHint(const QString& hint);
    void setReady(bool enabled);

    Actions m_actions;
    KivoDialogChrome* m_chrome;
    QLabel* m_hint;
    KivoButton* m_primary;
    KivoButton* m_cancel;
    KivoButton* m_savePreset = nullptr;
    bool m_enabled = true;
};

// A confirmation's content: one checked row per step, an optional warning on
// a hairline box, and an optional "Don't ask again" checkbox that writes the
// caller's flag at once.
class ToolConfirmationView : public QWidget {
    Q_OBJECT
public:
    ToolConfirmationView(const std::vector<QString>& steps, const std::optional<QString>& warning,
        std::shared_ptr<bool> suppression, QWidget* parent = nullptr);
};

}
