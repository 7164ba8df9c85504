#pragma once

#include "PlissaCore/PlissaColor.h"
#include "PlissaCore/PlissaSymbol.h"

#include <QWidget>

namespace kivo {

// A symbol drawn in one colour token at a fixed size, in a size x size
// square. The glyph itself is always the light-scheme picture; only its
// colour follows the appearance. Decorative and transparent to clicks.
class KivoMonochromeIcon : public QWidget {
    Q_OBJECT
public:
    KivoMonochromeIcon(PlissaSymbol symbol, double size, PlissaColor tint, QWidget* parent = nullptr);

    const PlissaSymbol& symbol() const { return m_symbol; }
    double iconSize() const { return m_size; }
    const PlissaColor& tint() const { return m_tint; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    PlissaSymbol m_symbol;
    double m_size;
    PlissaColor m_tint;
};

}
