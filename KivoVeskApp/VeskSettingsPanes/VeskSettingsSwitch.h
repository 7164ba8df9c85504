#pragma once

#include <QtWidgets/QAbstractButton>

namespace kivo {

// The on/off switch of the settings rows, drawn in the kit's accent colour.
// Space and a click flip it; its accessible name is the row's title.
class VeskSettingsSwitch final : public QAbstractButton {
    Q_OBJECT
public:
    explicit VeskSettingsSwitch(const QString& accessibleName, bool on, QWidget* parent = nullptr);
    QSize sizeHint() const override { return { 40, 24 }; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}
