#pragma once

#include "KivoInteraction/HotKey.h"

#include <QtWidgets/QAbstractButton>

#include <functional>
#include <optional>

namespace kivo {

class KeyCap;

// The key-cap button of a shortcut row: it shows the row's combination, and
// once clicked it records a new one from the keyboard. While it records it
// holds the keyboard grab of the display, so neither the desktop's own
// bindings nor our global shortcuts fire, and key equivalents (Ctrl+W,
// Ctrl+Q, Ctrl+,) are recorded instead of performed. Escape cancels; a key
// without Ctrl, Alt or Super is refused with the desktop's beep and the
// recording goes on.
class VeskShortcutRecorder final : public QAbstractButton {
    Q_OBJECT
public:
    // Called with the recorded combination, or none for Escape.
    using OnRecord = std::function<void(std::optional<HotKey>)>;

    VeskShortcutRecorder(const QString& title, QWidget* parent = nullptr);
    ~VeskShortcutRecorder() override;

    // What the cap shows when not recording ("Ctrl+Shift+4", "Disabled").
    void setDisplayText(const QString& text);
    void setRecording(bool recording, OnRecord onRecord = {});
    bool isRecording() const { return m_recording; }
    QString capText() const;
    int refusedKeys() const { return m_refused; }

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    QString m_title;
    QString m_displayText;
    KeyCap* m_cap;
    bool m_recording = false;
    OnRecord m_onRecord;
    int m_refused = 0;
};

}
