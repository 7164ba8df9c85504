#pragma once

#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Editor/VeskMenuItem.h"

#include <functional>
#include <vector>

class QMenu;

namespace kivo {

// A bar control that pops up a menu built anew from `items` each time it
// opens, placed under the control (or over it when there is no room). Space,
// Return and Down open it from the keyboard.
class VeskBarMenu : public VeskBarButton {
    Q_OBJECT
public:
    using Items = std::function<std::vector<VeskMenuItem>()>;

    explicit VeskBarMenu(QWidget* parent = nullptr);

    void setItems(Items items) { m_items = std::move(items); }
    // Draws the tile only while the menu is open or hovered (unstyled menus).
    void setStyled(bool styled) { m_styled = styled; }
    // Builds the menu as it would open now; the caller owns it.
    std::unique_ptr<QMenu> buildMenu();
    void popUp();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    Items m_items;
    bool m_styled = true;
};

}
