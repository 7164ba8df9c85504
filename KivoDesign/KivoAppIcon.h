#pragma once

#include <QRectF>
#include <QSizeF>
#include <QWidget>

class QPainter;

namespace kivo {

// Where the app icon's two layers stand in the space it is offered, with
// S = min(width, height): a canvas-coloured tile of 0.824 S and the colour
// logo of 0.66 S, both centred, each with its soft shadow.
struct KivoAppIconLayout {
    QRectF tile;
    double tileCornerRadius = 0;   // 0.185 S
    double tileShadowRadius = 0;   // 0.018 S
    double tileShadowOffsetY = 0;  // 0.012 S, downwards
    QRectF logo;
    double logoShadowRadius = 0;   // 0.009 S
    double logoShadowOffsetY = 0;  // 0.006 S

    static constexpr double tileShadowOpacity = 0.14;
    static constexpr double logoShadowOpacity = 0.09;

    static KivoAppIconLayout make(const QSizeF& space);
};

// The logo on a rounded tile with soft shadows: the family's app-icon look,
// sized to whatever space it is given. Decorative.
class KivoAppIcon : public QWidget {
    Q_OBJECT
public:
    explicit KivoAppIcon(QWidget* parent = nullptr);

    static void draw(QPainter& painter, const QSizeF& space);

    QSize sizeHint() const override { return { 128, 128 }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};

}
