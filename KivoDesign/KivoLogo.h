#pragma once

#include <QColor>
#include <QSizeF>
#include <QTransform>
#include <QWidget>

class QPainter;

namespace kivo {

// The family logo drawn in code at any size: in its colours, or as a
// one-colour silhouette in the text colour around it. Decorative, so it is
// hidden from accessibility.
class KivoLogo : public QWidget {
    Q_OBJECT
public:
    enum class Style { color, template_ };

    explicit KivoLogo(Style style = Style::color, QWidget* parent = nullptr);

    Style style() const { return m_style; }
    void setStyle(Style style);

    // The transform that fits the 64-unit design square, centred, into a canvas.
    static QTransform fitting(const QSizeF& canvas);
    // Draws the logo into a canvas of that size at the painter's origin; the
    // template style fills the silhouette with `foreground`.
    static void draw(QPainter& painter, const QSizeF& canvas, Style style, const QColor& foreground);

    QSize sizeHint() const override { return { 64, 64 }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Style m_style;
};

}
