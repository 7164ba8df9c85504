#pragma once

#include "KivoPermissions/PermissionItem.h"

#include <QtWidgets/QWidget>

namespace kivo {

class PermissionChecklist;

// One item of the checklist: its tile, title, detail and status, the call to
// action, its accessory, the action line, the last error and the restart button.
// Built anew whenever the checklist changes; it keeps no state.
class PermissionRow : public QWidget {
    Q_OBJECT
public:
    PermissionRow(PermissionChecklist& checklist, const PermissionItem& item, bool prominent, QWidget* parent = nullptr);

    const std::string& itemID() const { return m_itemID; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_itemID;
};

}
