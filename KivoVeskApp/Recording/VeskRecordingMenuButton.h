#pragma once

#include "KivoVeskApp/Editor/VeskBarButton.h"

#include <functional>

class QMenu;

namespace kivo {

// A bar control that pops up a menu built anew each time it opens, next to
// the control (below when it fits, else above, else on the roomier side),
// from a click, Return, Space, keypad Enter or Down, or an accessibility press.
// Reported to accessibility as a pop-up button with its label, value and help.
class VeskRecordingMenuButton : public VeskBarButton {
    Q_OBJECT
public:
    // A menu with this property set true is not deleted when it closes.
    static constexpr const char* keptMenuProperty = "kivoKeptMenu";

    explicit VeskRecordingMenuButton(QWidget* parent = nullptr);

    // The factory's menu is owned by the button while it is open.
    void setMenuFactory(std::function<QMenu*()> makeMenu) { m_makeMenu = std::move(makeMenu); }
    void setAccessibility(const QString& label, const QString& value, const QString& help);
    void showMenu();
    // The menu now open, for tests and screenshots; none when closed.
    QMenu* openMenu() const { return m_open; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<QMenu*()> m_makeMenu;
    QMenu* m_open = nullptr;
};

}
