/*
 * Shows a set of choices as tiles, each a preview block above a caption, in a row when the width
 * allows and in a column otherwise. The selected value lives behind the binding: a click writes
 * the tile's value, then refresh() reads the binding back and sets each tile's checked state.
 * Painting, the fold overlay and the accessible state all follow that checked state. Tiles work
 * out their own size from preview and caption, and layoutTiles() places them and their overlays
 * from it.
 */
#include "PlissaSettings/ChoiceTiles.h"

#include "PlissaCore/DogEar.h"
#include "PlissaCore/PlissaAccessibility.h"
#include "PlissaCore/PlissaAppearance.h"
#include "PlissaCore/PlissaChrome.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kivo {

namespace ChoiceTilesLayout {

// Pads the preview on both sides, then raises each axis to the minimum on its own. A tile without
// a preview passes 0 by 0 and still gets a full-sized block.
QSizeF previewBlockSize(const QSizeF& preview)
{
    return { std::max(preview.width() + 2 * previewPadding, minimumPreviewBlock.width()),
        std::max(preview.height() + 2 * previewPadding, minimumPreviewBlock.height()) };
}

double borderWidth(bool increasedContrast)
{
    return increasedContrast ? 1.0 : 0.5;
}

// Counts gaps between tiles only, so three tiles of 100 need 300 plus two spacings. A width that
// fits exactly still gives a row.
bool usesRow(const std::vector<double>& tileWidths, double offeredWidth)
{
    // Keeps size() - 1 below from running on an unsigned zero, which would wrap to a huge number.
    if (tileWidths.empty())
        return true;
    const double total = std::accumulate(tileWidths.begin(), tileWidths.end(), 0.0)
        + tileSpacing * double(tileWidths.size() - 1);
    return total <= offeredWidth;
}

}

namespace {

using namespace ChoiceTilesLayout;

// Marks a widget as a tile for the accessibility factory, which casts to QAbstractButton on the
// strength of it. Set it on nothing but such buttons.
constexpr const char* choiceTileProperty = "plissaChoiceTile";

// A tile is one element to assistive tools, named by its title and checked
// when selected; the preview inside it is not read out.
class ChoiceTileAccessible : public QAccessibleWidget {
public:
    explicit ChoiceTileAccessible(QAbstractButton* tile) : QAccessibleWidget(tile, QAccessible::Button) { }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        // Read from the button at each query, so it is right even after refresh(), which changes
        // the checked state with signals blocked.
        state.checked = button()->isChecked();
        return state;
    }
    // The preview and the fold overlay are child widgets, so the default count would expose them.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QStringList actionNames() const override { return QAccessibleWidget::actionNames() << pressAction(); }
    // A press goes through click(), so it takes the same path as the mouse: the binding is written
    // and the tiles are refreshed.
    void doAction(const QString& action) override
    {
        if (action == pressAction())
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* choiceTileAccessibleFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (widget->property(choiceTileProperty).toBool())
        return new ChoiceTileAccessible(static_cast<QAbstractButton*>(widget));
    // Null tells Qt that this factory does not handle the object, so other factories and the
    // built-in ones get their turn.
    return nullptr;
}

void installChoiceTileAccessibility()
{
    // A function-local static is initialised once, so the factory is installed a single time
    // however many tiles are made.
    static const bool installed = [] {
        QAccessible::installFactory(choiceTileAccessibleFactory);
        return true;
    }();
    (void)installed;
}

class ChoiceTile : public QAbstractButton {
public:
    ChoiceTile(const ChoiceTiles::Option& option, QWidget* parent)
        : QAbstractButton(parent)
        , m_value(option.value)
        , m_preview(option.preview)
    {
        installChoiceTileAccessibility();
        setProperty(choiceTileProperty, true);
        setText(option.title);
        setAccessibleName(option.title);
        // Checked stands for the selected trait; the binding decides it.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        if (m_preview) {
            // As the parent, the tile now owns the preview and deletes it with itself, so a
            // preview widget cannot serve two options.
            m_preview->setParent(this);
            // Lets clicks on the preview reach the tile beneath it.
            m_preview->setAttribute(Qt::WA_TransparentForMouseEvents);
            // The tile's name speaks for the preview, which is not read out.
            PlissaAccessibility::hide(m_preview);
        }
    }

    const QVariant& value() const { return m_value; }

    QSizeF previewSize() const { return m_preview ? QSizeF(m_preview->sizeHint()) : QSizeF(0, 0); }
    QSizeF block() const { return previewBlockSize(previewSize()); }

    // Measures the caption wrapped to maxWidth, less its padding, with a height too large to
    // matter. Rounding up keeps a fraction of a pixel from forcing another line. The result can be
    // wider than maxWidth when a single word does not fit, and sizeHint() relies on that.
    QSizeF captionSize(double maxWidth) const
    {
        const QFontMetricsF metrics(captionFont());
        const double textMax = std::max(1.0, maxWidth - 2 * captionHorizontalPadding);
        const QRectF text = metrics.boundingRect(QRectF(0, 0, textMax, 1e6), Qt::TextWordWrap | Qt::AlignHCenter,
            this->text());
        return { std::ceil(text.width()) + 2 * captionHorizontalPadding,
            std::ceil(text.height()) + 2 * captionVerticalPadding };
    }

    QSize sizeHint() const override
    {
        // The caption wraps within the preview block's width and takes the
        // height of its lines; only a word wider than the block widens the tile.
        const QSizeF b = block();
        const double width = std::max(b.width(), captionSize(b.width()).width()) + 2 * tilePadding;
        // Measured again at the final width: if a long word widened the tile, the other words may
        // need fewer lines, and the height must match what paintEvent() draws.
        const QSizeF caption = captionSize(width - 2 * tilePadding);
        return QSize(int(std::ceil(width)),
            int(std::ceil(b.height() + previewCaptionSpacing + caption.height() + 2 * tilePadding)));
    }

    // Centres the preview in its block at its hinted size. layoutTiles() calls this as well as
    // resizeEvent(), because setGeometry() with an unchanged size sends no resize event.
    void layoutPreview()
    {
        if (!m_preview)
            return;
        const QRectF area = blockRect();
        const QSizeF size = previewSize();
        m_preview->setGeometry(QRectF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2,
                                   size.width(), size.height())
                                   .toRect());
    }

protected:
    void resizeEvent(QResizeEvent*) override { layoutPreview(); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool selected = isChecked();
        const QRectF area = blockRect();

        // Preview block: fill, then (after the preview draws itself) border and fold.
        QPainterPath shape;
        shape.addRoundedRect(area, cornerRadius, cornerRadius);
        // The selected block loses the corner that the fold covers; FoldOverlay paints the fold
        // there with the same size and direction.
        if (selected)
            shape = DogEar::clipPath(area, foldSize, cornerRadius, layoutDirection());
        painter.fillPath(shape, PlissaChrome::hairline().color());
        const double border = borderWidth(PlissaAppearance::increasedContrast());
        painter.setPen(QPen(PlissaChrome::separator(), border));
        painter.setBrush(Qt::NoBrush);
        // A pen straddles its path, so the outline moves in by half its width to stay inside the
        // block: 0.25 for a border of 0.5. The corner radius shrinks by the same amount to stay
        // parallel.
        const QRectF inner = area.adjusted(border / 2, border / 2, -border / 2, -border / 2);
        if (selected)
            painter.drawPath(DogEar::clipPath(inner, foldSize, cornerRadius - border / 2, layoutDirection()));
        else
            painter.drawRoundedRect(inner, cornerRadius - border / 2, cornerRadius - border / 2);

        // Caption with the brand pill when selected.
        const QSizeF caption = captionSize(width() - 2 * tilePadding);
        // The caption was measured at the width sizeHint() used in its second pass, so the pill
        // fits the lines as they wrap here.
        const QRectF pill(width() / 2.0 - caption.width() / 2, area.bottom() + previewCaptionSpacing, caption.width(),
            caption.height());
        if (selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(PlissaChrome::kivo().color());
            painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        }
        painter.setFont(captionFont());
        painter.setPen(selected ? PlissaChrome::navy().color() : PlissaChrome::ink().color());
        painter.drawText(pill.adjusted(captionHorizontalPadding, captionVerticalPadding, -captionHorizontalPadding,
                             -captionVerticalPadding),
            Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignVCenter, text());
    }


private:
    // Used for both measuring and painting; with two different fonts the text would wrap
    // differently from the size reserved for it.
    QFont captionFont() const
    {
        QFont font = this->font();
        font.setPointSizeF(font.pointSizeF() * 0.9);
        return font;
    }

    // Centred across, since a long caption word can make the tile wider than its block.
    // FoldOverlay works out the same rectangle itself, so change both together.
    QRectF blockRect() const
    {
        const QSizeF b = block();
        return { (width() - b.width()) / 2.0, tilePadding, b.width(), b.height() };
    }

    QVariant m_value;
    // Null when the option has no preview; otherwise a child of this tile.
    QWidget* m_preview;
};

// The fold of a selected tile lies over its preview, so it is drawn by a
// click-through overlay above the preview widget.
class FoldOverlay : public QWidget {
public:
    explicit FoldOverlay(ChoiceTile* tile) : QWidget(tile), m_tile(tile)
    {
        // The overlay covers the whole tile and would otherwise take its clicks.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_tile->isChecked())
            return;
        QPainter painter(this);
        const QSizeF b = m_tile->block();
        const QRectF area((width() - b.width()) / 2.0, tilePadding, b.width(), b.height());
        DogEar::paintFold(painter, area, foldSize, layoutDirection());
    }

private:
    ChoiceTile* m_tile;
};

}

ChoiceTiles::ChoiceTiles(Binding selection, std::vector<Option> options, QWidget* parent)
    : QWidget(parent)
    , m_selection(std::move(selection))
{
    for (const Option& option : options) {
        auto* tile = new ChoiceTile(option, this);
        auto* overlay = new FoldOverlay(tile);
        connect(tile, &QAbstractButton::clicked, this, [this, tile] {
            // Clicking the selected tile writes the same value again; no toggling off.
            if (m_selection.set)
                m_selection.set(static_cast<ChoiceTile*>(tile)->value());
            // The checkable button has already flipped itself by now. Reading the binding back
            // restores the check when the tile was selected before, and removes it when the setter
            // is absent or kept another value.
            refresh();
        });
        // Covers the flip made by the click itself; refresh() blocks this signal and updates the
        // overlays on its own.
        QObject::connect(tile, &QAbstractButton::toggled, overlay, [overlay] { overlay->update(); });
        m_tiles.push_back(tile);
        overlay->setGeometry(tile->rect());
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    refresh();
    // Gives the tiles a place at their natural row width before the first resize event arrives.
    layoutTiles(sizeHint().width());
}

// An index outside the range gives null instead of failing.
QAbstractButton* ChoiceTiles::tile(int index) const
{
    return index >= 0 && index < tileCount() ? m_tiles[std::size_t(index)] : nullptr;
}

void ChoiceTiles::refresh()
{
    const QVariant current = m_selection.get ? m_selection.get() : QVariant();
    for (QAbstractButton* button : m_tiles) {
        auto* tile = static_cast<ChoiceTile*>(button);
        // Without a getter the value is invalid and no tile is selected. Options with equal values
        // are all checked together.
        const bool selected = current.isValid() && tile->value() == current;
        // Keeps listeners on toggled from taking a refresh for a user's change. The overlays miss
        // the signal too, hence their update below.
        QSignalBlocker block(tile);
        tile->setChecked(selected);
        tile->update();
        for (QObject* child : tile->children())
            if (auto* overlay = dynamic_cast<FoldOverlay*>(child))
                overlay->update();
    }
}

std::vector<double> ChoiceTiles::tileWidths() const
{
    std::vector<double> widths;
    for (QAbstractButton* tile : m_tiles)
        widths.push_back(tile->sizeHint().width());
    return widths;
}

// Describes the row form: widths add up and the tallest tile sets the height.
QSize ChoiceTiles::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (QAbstractButton* tile : m_tiles) {
        width += tile->sizeHint().width();
        height = std::max(height, tile->sizeHint().height());
    }
    // With no tiles, the count minus one would be -1 and make the width negative.
    if (!m_tiles.empty())
        width += int(tileSpacing) * (tileCount() - 1);
    return { width, height };
}

// The narrowest form is a column as wide as its widest tile, with the height that width calls for.
QSize ChoiceTiles::minimumSizeHint() const
{
    int width = 0;
    for (QAbstractButton* tile : m_tiles)
        width = std::max(width, tile->sizeHint().width());
    return { width, heightForWidth(width) };
}

// Makes the same row-or-column choice as layoutTiles(), and the two must agree or the reserved
// height will not fit. Tiles 80 and 90 high need 90 in a row, but 170 plus one spacing in a
// column.
int ChoiceTiles::heightForWidth(int width) const
{
    if (usesRow(tileWidths(), width))
        return sizeHint().height();
    int height = 0;
    for (QAbstractButton* tile : m_tiles)
        height += tile->sizeHint().height();
    if (!m_tiles.empty())
        height += int(tileSpacing) * (tileCount() - 1);
    return height;
}

void ChoiceTiles::resizeEvent(QResizeEvent*)
{
    layoutTiles(width());
}

void ChoiceTiles::layoutTiles(int width)
{
    const bool wasRow = m_row;
    m_row = usesRow(tileWidths(), width);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int x = 0;
    int y = 0;
    for (QAbstractButton* tile : m_tiles) {
        // x counts from the leading edge. In a width of 300, a first tile 100 wide sits at 0 from
        // left to right and at 200 from right to left.
        const QSize size = tile->sizeHint();
        // Row: aligned at the top. Column: aligned at the leading edge.
        const int left = rtl ? width - x - size.width() : x;
        tile->setGeometry(m_row ? left : (rtl ? width - size.width() : 0), y, size.width(), size.height());
        for (QObject* child : tile->children())
            if (auto* overlay = dynamic_cast<FoldOverlay*>(child)) {
                // The overlay takes the tile's own rectangle, so this has to follow the tile's
                // setGeometry() above. Raising it keeps the fold over the preview.
                overlay->setGeometry(tile->rect());
                overlay->raise();
            }
        static_cast<ChoiceTile*>(tile)->layoutPreview();
        if (m_row)
            x += size.width() + int(tileSpacing);
        else
            y += size.height() + int(tileSpacing);
    }
    // A switch between row and column changes the height needed, so the parent layout must ask
    // again. Resizes that keep the arrangement skip this and cause no extra layout pass.
    if (wasRow != m_row)
        updateGeometry();
}

}
