#pragma once

#include "KivoVeskApp/Recording/VeskRecordingControlModel.h"

#include <QtWidgets/QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace kivo {

// What the control bar shows when the microphone or the camera may not be
// used: a title that says so, why, a button to the desktop's settings, an
// offer to reopen the app when the model makes one, and "Done" (Esc too).
// 300 points wide on the kit's popover surface. It holds no state: its host
// builds it anew when the kind or the reopen offer changes.
class VeskRecordingPermissionPopover : public QWidget {
    Q_OBJECT
public:
    using Kind = VeskRecordingControlModel::PermissionKind;
    static constexpr int popoverWidth = 300;

    VeskRecordingPermissionPopover(Kind kind, std::function<void()> openSettings, std::function<void()> restart,
        std::function<void()> dismiss, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* messageLabel() const { return m_message; }
    QPushButton* settingsButton() const { return m_settings; }
    QPushButton* reopenButton() const { return m_reopen; }
    QPushButton* doneButton() const { return m_done; }
    // The shown elements from top to bottom (the header row counts as one).
    QList<QWidget*> elements() const;

    static QString title(Kind kind);
    static QString message(Kind kind);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Kind m_kind;
    std::function<void()> m_dismiss;
    QWidget* m_header = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_settings = nullptr;
    QLabel* m_hint = nullptr;
    QPushButton* m_reopen = nullptr;
    QPushButton* m_done = nullptr;
};

// The settings window's inline note while the sound server refuses the
// microphone: one sentence and a button to the desktop's settings.
class VeskRecordingMicrophoneDeniedNotice : public QWidget {
    Q_OBJECT
public:
    explicit VeskRecordingMicrophoneDeniedNotice(QWidget* parent = nullptr);
    std::function<void()> openSettings;
};

}
