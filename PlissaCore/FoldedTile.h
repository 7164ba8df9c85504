#pragma once

#include "PlissaCore/PlissaSymbol.h"
#include "PlissaCore/TileTint.h"

#include <QPainterPath>
#include <QPolygonF>
#include <QWidget>

namespace kivo {

// The measurements of a folded tile of side s, all derived from s.
struct FoldedTileGeometry {
    double size = 0;
    double cornerRadius = 0; // 0.225 s
    double foldLeg = 0;      // 13 s / 56
    double glyphPointSize = 0; // 0.6 s
    QPolygonF flap;          // (s - f, 0), (s, f), (s - f, f)
    QPainterPath highlight;  // sliver between the fold diagonal and a curve bowed to the corner

    static FoldedTileGeometry forSize(double size);
};

// A rounded square in a tint with a symbol glyph and a folded top-right
// corner: stands for a settings pane or a permission. Hidden from
// accessibility; the row that holds it speaks for it.
class FoldedTile : public QWidget {
    Q_OBJECT
public:
    FoldedTile(const PlissaSymbol& symbol, TileTint tint, double size, QWidget* parent = nullptr);

    const std::string& symbolName() const { return m_symbolName; }
    TileTint tint() const { return m_tint; }
    double tileSize() const { return m_size; }

    void setSymbol(const PlissaSymbol& symbol);
    void setTint(TileTint tint);

    QSize sizeHint() const override;

    // Draws a tile into rect's top-left s x s square; shared with list delegates.
    static void paint(QPainter& painter, const QPointF& origin, double size, const std::string& symbolName,
        TileTint tint, bool increasedContrast);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_symbolName;
    TileTint m_tint;
    double m_size;
};

}
