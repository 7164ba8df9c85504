#pragma once

#include "KivoPermissions/PermissionItem.h"

#include <QtWidgets/QWidget>

class QLabel;

namespace kivo {

// The icon and text of a status: the icon in the colour of its kind (success,
// warning, info), the text already localized.
class PermissionStatusLabel : public QWidget {
    Q_OBJECT
public:
    PermissionStatusLabel(PermissionStatus status, const QString& title, PermissionPresentation presentation,
        QWidget* parent = nullptr);

    QString title() const;
    PermissionStatus status() const { return m_status; }

private:
    PermissionStatus m_status;
    QLabel* m_title;
};

}
