/*
 * Builds a popup row of swatches and writes the colour picked there to the editor model. A named
 * swatch commits directly, while colours from the custom dialog pass through one VeskColourEdit,
 * which previews them and commits after a pause. Selection flows the other way: model signals call
 * refresh, which sets the buttons' states from the inspector colour. The model's palette flag is
 * cleared when the popup hides or, if the dialog is still up then, once the dialog is destroyed.
 */
#include "KivoVeskApp/Editor/VeskColourPaletteView.h"

#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Editor/VeskColourEdit.h"
#include "KivoVeskApp/Editor/VeskColourPaletteColours.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "KivoVeskApp/EditorModel/VeskEditorText.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaIcon.h"
#include "PlissaCore/PlissaSymbolImage.h"
#include "PlissaCore/PlissaWindowCorners.h"

#include <QtGui/QConicalGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QHBoxLayout>

namespace kivo {

namespace {

QColor qColour(const VeskColor& c)
{
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

void paintSwatchCircle(QPainter& painter, const QRectF& tile, const QBrush& fill)
{
    // The circle is 20 wide and centred, so a 32-wide tile keeps a margin of 6 on each side.
    const QRectF circle(tile.center().x() - 10, tile.center().y() - 10, 20, 20);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    QColor border = PlissaChrome::ink().color();
    border.setAlphaF(0.25f);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(border, 1));
    // Moving in by half the pen width keeps the border inside the filled circle instead of
    // straddling its edge.
    painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
}

void paintCheckmark(QPainter& painter, const QRectF& tile, const QColor& colour)
{
    // The symbol is rendered in device pixels and drawn in logical units: at a ratio of 2, a
    // 24-pixel image fills the 12-unit square and stays sharp.
    const int pixels = int(12 * painter.device()->devicePixelRatioF());
    painter.drawImage(QRectF(tile.center().x() - 6, tile.center().y() - 6, 12, 12),
        PlissaSymbolImage::tintedImage(PlissaSymbol(PlissaIcon::selected), colour, pixels));
}

}

VeskColourPaletteView::VeskColourPaletteView(VeskEditorModel& model, Clock& clock, QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , m_model(&model)
    , m_edit(std::make_unique<VeskColourEdit>(model, clock))
{
    // Without this the corners outside the rounded rectangle drawn by paintEvent would show an
    // opaque window background.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_WindowPropagation);
    PlissaWindowCorners::keepRounded(*this, 10);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(4);
    const auto& named = VeskColourPaletteColours::namedColours();
    for (std::size_t i = 0; i < named.size(); ++i) {
        auto* swatch = new VeskBarButton(this);
        swatch->setFixedSize(32, 32);
        swatch->setToolTip(named[i].first);
        swatch->setAccessibleName(named[i].first);
        const VeskColor colour = named[i].second;
        // The colour is captured by value because the table is local to this constructor. The
        // selected state is read at paint time, so the checkmark follows refresh.
        swatch->setLabelPainter([swatch, colour](QPainter& painter, const QRectF& tile) {
            paintSwatchCircle(painter, tile, qColour(colour));
            if (swatch->selectedState())
                paintCheckmark(painter, tile, VeskColourPaletteColours::checkmarkIsBlack(colour) ? Qt::black : Qt::white);
        });
        connect(swatch, &QAbstractButton::clicked, this, [this, i] { chooseNamed(i); });
        row->addWidget(swatch);
        m_swatches.push_back(swatch);
    }
    m_customButton = new VeskBarButton(this);
    m_customButton->setFixedSize(32, 32);
    const QString customTitle = editorText("Custom colour");
    m_customButton->setToolTip(customTitle);
    m_customButton->setAccessibleName(customTitle);
    m_customButton->setLabelPainter([this](QPainter& painter, const QRectF& tile) {
        QConicalGradient gradient(tile.center(), 0);
        const QColor stops[] = { Qt::red, Qt::yellow, Qt::green, Qt::cyan, Qt::blue, QColor(160, 60, 220), Qt::red };
        // Seven stops sit at 0, 1/6 and so on up to 1. Red stands at both ends, so the colour
        // wheel closes without a seam.
        for (int i = 0; i < 7; ++i)
            gradient.setColorAt(i / 6.0, stops[i]);
        paintSwatchCircle(painter, tile, gradient);
        if (m_customButton->selectedState())
            paintCheckmark(painter, tile, Qt::white);
    });
    connect(m_customButton, &QAbstractButton::clicked, this, &VeskColourPaletteView::openCustom);
    row->addWidget(m_customButton);
    connect(m_model, &VeskEditorModel::documentChanged, this, &VeskColourPaletteView::refresh);
    connect(m_model, &VeskEditorModel::currentColorChanged, this, &VeskColourPaletteView::refresh);
    connect(m_model, &VeskEditorModel::stylesChanged, this, &VeskColourPaletteView::refresh);
    // The signals report only later changes, so the first selection has to be read here.
    refresh();
}

VeskColourPaletteView::~VeskColourPaletteView()
{
    // Destroying the edit would only cancel its timer, so a colour still pending is committed
    // first. With nothing pending, the flush does nothing.
    m_edit->flush();
}

void VeskColourPaletteView::refresh()
{
    const auto colour = m_model->inspector().color;
    const auto chosen = VeskColourPaletteColours::chosenIndex(colour);
    // An empty optional equals no index, so a mixed, unavailable or unmatched colour deselects
    // every swatch.
    for (std::size_t i = 0; i < m_swatches.size(); ++i)
        m_swatches[i]->setSelectedState(chosen == i);
    m_customButton->setSelectedState(VeskColourPaletteColours::customChosen(colour));
}

// The index must be a valid position in namedColours, as it is used without a range check.
void VeskColourPaletteView::chooseNamed(std::size_t index)
{
    // A pending custom colour is committed before the named one. Otherwise its timer could fire
    // later and replace the choice just made.
    m_edit->flush();
    m_model->applyStyleChange(VeskStyleChange::color(VeskColourPaletteColours::namedColours()[index].second), true);
    // hideEvent leaves this flag set while the custom dialog is up, so a named choice clears it
    // here as well.
    m_model->setPalettePresented(false);
    close();
}

void VeskColourPaletteView::openCustom()
{
    // One dialog exists at a time; a second request brings it to the front and keeps its current
    // colour.
    if (m_custom) {
        m_custom->raise();
        return;
    }
    // Qt's own dialog rather than the desktop's: only it reports every
    // intermediate colour, which the debounce turns into one undo step.
    m_custom = new QColorDialog(window());
    // Closing the dialog deletes it, and the destroyed handler below relies on that to commit the
    // last colour and clear m_custom.
    m_custom->setAttribute(Qt::WA_DeleteOnClose);
    m_custom->setAttribute(Qt::WA_WindowPropagation);
    m_custom->setOptions(QColorDialog::DontUseNativeDialog | QColorDialog::ShowAlphaChannel | QColorDialog::NoButtons);
    m_custom->setWindowTitle(editorText("Custom colour"));
    const auto colour = m_model->inspector().color;
    // The starting colour is set before the change signal is connected, so opening the dialog does
    // not count as an edit. A selection without one shared colour starts from transparent.
    m_custom->setCurrentColor(colour.sharedValue() ? qColour(*colour.sharedValue()) : QColor(Qt::transparent));
    connect(m_custom, &QColorDialog::currentColorChanged, this, [this](const QColor& picked) {
        // The picked colour is converted to RGB before its components are read. An invalid colour
        // is dropped and leaves any pending edit untouched.
        const QColor srgb = picked.toRgb();
        if (!srgb.isValid())
            return;
        m_edit->edit(VeskColor { srgb.redF(), srgb.greenF(), srgb.blueF(), srgb.alphaF() });
    });
    connect(m_custom, &QObject::destroyed, this, [this] {
        // Clearing the pointer lets openCustom build a new dialog next time. The flush then
        // commits the last picked colour without waiting for the delay to run out.
        m_custom = nullptr;
        m_edit->flush();
        // The palette closed while the dialog was up (it kept the palette
        // marked open for the dialog's sake): the swatch's next press opens
        // it again rather than closing what is already gone.
        if (!isVisible())
            m_model->setPalettePresented(false);
    });
    m_custom->show();
}

void VeskColourPaletteView::closeCustom()
{
    // m_custom is not reset here: Qt deletes the dialog later from the event loop, and the
    // destroyed handler clears the pointer then.
    if (m_custom)
        m_custom->close();
}

void VeskColourPaletteView::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    // Hiding ends the burst of edits, so a pending colour becomes its undo step now instead of
    // when the timer fires.
    m_edit->flush();
    if (!m_custom)
        m_model->setPalettePresented(false);
}

void VeskColourPaletteView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor border = PlissaChrome::inkTertiary().color();
    border.setAlphaF(0.35f);
    painter.setPen(QPen(border, 1));
    painter.setBrush(PlissaChrome::surface().color());
    // The radius of 10 is the same as the one given to keepRounded in the constructor; change both
    // together.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

}
