#pragma once

#include "KivoInteraction/HotKey.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace kivo {

// The texts of the notice shown when the desktop's own screenshot tool took one
// of our hot keys (the English text is the localisation key).
struct VeskCollisionNoticeCopy {
    std::string title, body, primary, secondary, close;
    static VeskCollisionNoticeCopy make(const std::optional<std::string>& hotKeyDisplay);
    // Our shortcut could not be taken because another client of the display
    // holds it: the desktop's screenshot tool when the desktop's own bindings
    // list the key, else a program X does not name.
    static VeskCollisionNoticeCopy makeHeld(const std::string& hotKeyDisplay, bool heldByDesktopTool);
};

// The desktop's keyboard-shortcut settings: the program and arguments for
// $XDG_CURRENT_DESKTOP, or none where no such panel is known or installed.
std::optional<std::vector<std::string>> keyboardSettingsCommand(const std::string& currentDesktop,
    const std::function<bool(const std::string&)>& programExists);

// A small floating panel at the top right of the screen under the pointer:
// what happened, and two ways out (the desktop's keyboard settings, or our own
// shortcut settings). Escape and the close button hide it.
class VeskCollisionNotice final : public QWidget {
public:
    struct Actions {
        std::function<void()> openKeyboardSettings; // none: the panel says where the setting is
        // Opens the app's shortcut settings at the row of the key the notice
        // names (none: the notice named no single key).
        std::function<void(std::optional<HotKey>)> changeShortcut;
    };
    explicit VeskCollisionNotice(Actions actions);

    void showFor(std::optional<HotKey> hotKey);
    void showHeld(const HotKey& hotKey, bool heldByDesktopTool);
    QString titleText() const;
    QString bodyText() const;
    bool offersKeyboardSettings() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Actions m_actions;
    void present(const VeskCollisionNoticeCopy& copy);

    QLabel* m_title;
    QLabel* m_body;
    QWidget* m_primary = nullptr;
    std::optional<HotKey> m_key;
};

}
