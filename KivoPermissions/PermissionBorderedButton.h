#pragma once

#include <QtWidgets/QAbstractButton>

namespace kivo {

// The bordered button of the setup: the window's button colour inside a one-point
// border, ink text. It stands out on the hairline cards, where the kit's
// secondary button (a hairline fill) would vanish.
class PermissionBorderedButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PermissionBorderedButton(const QString& title, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}
