#pragma once

#include "KivoVeskApp/Shell/VeskShellActions.h"

#include <QtWidgets/QWidget>

#include <utility>
#include <vector>

class QPushButton;

namespace kivo {

// The way in where the desktop shows no tray (a stock GNOME session): a small
// window with the capture modes, Open Image, the jobs and their undo, and Quit. Closing it only hides
// it; starting the program again brings it back.
class VeskLauncherWindow final : public QWidget {
    Q_OBJECT
public:
    explicit VeskLauncherWindow(VeskShellActions actions, QWidget* parent = nullptr);

    // Reads the shortcut texts again (they change as hot keys register), and
    // the undo entry's title (it changes as jobs finish and are undone).
    void refresh();
    QPushButton* button(const QString& actionName) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    VeskShellActions m_actions;
    std::vector<std::pair<QString, QPushButton*>> m_buttons;
};

}
