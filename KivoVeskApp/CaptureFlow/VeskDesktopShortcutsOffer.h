#pragma once

#include "KivoVeskApp/CaptureFlow/VeskDesktopShortcuts.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace kivo {

// The offer, in the first-run setup and the Capture & Shortcuts pane of a
// GNOME Wayland session, to add the app's shortcuts to GNOME's own keyboard
// shortcuts: what GNOME holds for the app now (read back), which keys another
// of the user's shortcuts already takes, and the two buttons that are the only
// way anything is written or removed.
class VeskDesktopShortcutsOffer final : public QWidget {
    Q_OBJECT
public:
    using Shortcuts = std::function<std::vector<VeskDesktopShortcut>()>;
    // `shortcuts`: the app's shortcuts with the user's keys, asked at each press.
    VeskDesktopShortcutsOffer(Shortcuts shortcuts, std::string program, QWidget* parent = nullptr);

    // Reads GNOME's shortcuts again and shows them.
    void refresh();

    QPushButton* addButton() const { return m_add; }
    QPushButton* removeButton() const { return m_remove; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* problemLabel() const { return m_problem; }

signals:
    // After GNOME's shortcuts were written or read: ours as GNOME holds them.
    void readBack(const std::map<std::string, std::optional<HotKey>>& keys);

private:
    void add();
    void remove();

    Shortcuts m_shortcuts;
    std::string m_program;
    QLabel* m_status = nullptr;
    QLabel* m_problem = nullptr;
    QString m_failure; // the last button's failure, until the next press
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
};

}
