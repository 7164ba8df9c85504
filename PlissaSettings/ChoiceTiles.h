#pragma once

#include <QAbstractButton>
#include <QSizeF>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <vector>

namespace kivo {

// The measurements and decisions of the choice tiles, free of widgets.
namespace ChoiceTilesLayout {
inline constexpr double tileSpacing = 12;
inline constexpr double previewCaptionSpacing = 8;
inline constexpr double tilePadding = 4;
inline constexpr double previewPadding = 12;
inline constexpr QSizeF minimumPreviewBlock { 100, 64 };
inline constexpr double cornerRadius = 12;
inline constexpr double foldSize = 12;
inline constexpr double captionHorizontalPadding = 10;
inline constexpr double captionVerticalPadding = 4;

// The preview plus its padding, but at least 100 x 64.
QSizeF previewBlockSize(const QSizeF& preview);
double borderWidth(bool increasedContrast);
// One row when the tiles' ideal widths and spacing fit the offered width.
bool usesRow(const std::vector<double>& tileWidths, double offeredWidth);
}

// A picker for a few visual choices: a tile per choice with a preview above
// a caption; a click selects the tile's value. The selection lives with the
// caller, read and written through the two functions of `Binding`. Shown in
// one row when it fits, else one column aligned at the leading edge.
class ChoiceTiles : public QWidget {
    Q_OBJECT
public:
    struct Option {
        QVariant value;
        QString title; // shown as given
        QWidget* preview = nullptr; // taken over by the tiles
    };
    struct Binding {
        std::function<QVariant()> get;
        std::function<void(const QVariant&)> set;
    };

    ChoiceTiles(Binding selection, std::vector<Option> options, QWidget* parent = nullptr);

    // Re-reads the binding (after someone else changed the value).
    void refresh();
    bool isRow() const { return m_row; }
    int tileCount() const { return int(m_tiles.size()); }
    QAbstractButton* tile(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutTiles(int width);
    std::vector<double> tileWidths() const;

    Binding m_selection;
    std::vector<QAbstractButton*> m_tiles;
    bool m_row = true;
};

}
