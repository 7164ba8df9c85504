/*
 * Shows the style controls that suit the current tool or selection: colour swatch, mosaic size,
 * text outline, and line width or font size. The model owns the styles; controls send changes to
 * it, and its signals lead to refresh(), which rebuilds m_presentation and sets the controls from
 * it. Painting and menu building read m_presentation, so it has to be current before either runs.
 * The width and size controls come as presets with a More button, or as one menu when compact. The
 * palette and the More popover are built at first use and then kept.
 */
#include "KivoVeskApp/Editor/VeskStyleBar.h"

#include "KivoDesign/KivoIcon.h"
#include "KivoDesign/KivoSlider.h"
#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Editor/VeskBarMenu.h"
#include "KivoVeskApp/Editor/VeskBarText.h"
#include "KivoVeskApp/Editor/VeskColourPaletteColours.h"
#include "KivoVeskApp/Editor/VeskColourPaletteView.h"
#include "KivoVeskApp/Editor/VeskNumericField.h"
#include "KivoVeskApp/Editor/VeskStylePresets.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "KivoVeskApp/EditorModel/VeskEditorText.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaIcon.h"
#include "PlissaCore/PlissaSymbolImage.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace kivo {

namespace {

QColor styleBarColour(const VeskColor& c)
{
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

QString wholePoints(double value)
{
    // The fraction is cut off, not rounded: 14.5 shows as "14 pt".
    return QStringLiteral("%1 pt").arg(qint64(value));
}

}

VeskStyleBar::VeskStyleBar(VeskEditorModel& model, Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_clock(&clock)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    m_swatch = new VeskBarButton(this);
    m_swatch->setFixedSize(32, 32);
    m_swatch->setToolTip(editorText("Annotation colour"));
    m_swatch->setAccessibleName(editorText("Annotation colour"));
    // Reads m_presentation when it paints, so a colour change needs no more than an update() of
    // the swatch from refresh().
    m_swatch->setLabelPainter([this](QPainter& painter, const QRectF& tile) {
        const QRectF circle(tile.center().x() - 10, tile.center().y() - 10, 20, 20);
        const auto& colour = m_presentation.colour;
        painter.setPen(Qt::NoPen);
        // Without one shared colour, as in a mixed selection, the disc takes the neutral hairline
        // colour.
        painter.setBrush(colour.sharedValue() ? QBrush(styleBarColour(*colour.sharedValue()))
                                              : QBrush(PlissaChrome::hairline().color()));
        painter.drawEllipse(circle);
        if (colour.mixedCase() == Mixed<VeskColor>::Case::mixed) {
            // The symbol is made at device resolution to stay sharp: with a ratio of 2, a 20-pixel
            // image is drawn into the 10-unit square.
            const int pixels = int(10 * painter.device()->devicePixelRatioF());
            painter.drawImage(QRectF(circle.center().x() - 5, circle.center().y() - 5, 10, 10),
                PlissaSymbolImage::tintedImage(PlissaSymbol(PlissaIcon::remove), PlissaChrome::ink().color(), pixels));
        }
        QColor border = PlissaChrome::ink().color();
        border.setAlphaF(0.25f);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(border, 1));
        // Half a unit inward keeps the 1-unit pen inside the disc, as a pen is centred on its
        // path.
        painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    });
    // Just flips the model's flag. Opening and closing happen in the palettePresentedChanged
    // handler below, so a change of the flag from elsewhere acts the same way.
    connect(m_swatch, &QAbstractButton::clicked, this, [this] { m_model->setPalettePresented(!m_model->palettePresented()); });
    row->addWidget(m_swatch);

    buildMosaic();
    row->addWidget(m_mosaic);

    m_outline = new VeskBarButton(this);
    m_outline->setFixedSize(32, 32);
    m_outline->setSymbol(KivoIcons::symbol(KivoIcon::textOutline));
    m_outline->setToolTip(editorText("Text outline"));
    m_outline->setAccessibleName(editorText("Text outline"));
    connect(m_outline, &QAbstractButton::clicked, this, &VeskStyleBar::toggleOutline);
    row->addWidget(m_outline);

    // Line width is a starting value; refresh() sets the dimension that fits the presentation.
    m_presetGroup = new VeskStylePresets(model, VeskStyleDimension::lineWidth, this);
    row->addWidget(m_presetGroup);

    m_moreButton = new VeskBarButton(this);
    m_moreButton->setFixedSize(32, 32);
    m_moreButton->setSymbol(PlissaSymbol(PlissaIcon::more));
    m_moreButton->setToolTip(editorText("More style options"));
    m_moreButton->setAccessibleName(editorText("More style options"));
    connect(m_moreButton, &QAbstractButton::clicked, this, [this] {
        if (m_more && m_more->isVisible())
            m_more->hide();
        else
            showMoreOptions();
    });
    row->addWidget(m_moreButton);

    m_compactMenu = new VeskBarMenu(this);
    m_compactMenu->setStyled(false);
    // The items come from m_presentation at the time of the call, so they follow the selection
    // without being set again.
    m_compactMenu->setItems([this] {
        std::vector<VeskMenuItem> items;
        if (m_presentation.dimensions.empty())
            return items;
        const auto dimension = m_presentation.dimensions.front();
        for (std::size_t i = 0; i < 4; ++i) {
            const double preset = VeskStyleDimensions::presets(dimension)[i];
            // The dimension and preset are captured by value, so a chosen item applies what its
            // label said even if the presentation has changed since.
            items.push_back({ VeskStyleDimensions::presetLabels()[i] + QStringLiteral(" \u00B7 ") + wholePoints(preset),
                false, std::nullopt, [this, dimension, preset] { applyDimension(dimension, preset); } });
        }
        items.push_back({});
        items.push_back({ editorText("More style options"), false, std::nullopt, [this] { showMoreOptions(); } });
        return items;
    });
    row->addWidget(m_compactMenu);
    row->addStretch(1);

    // Covers the bar as built so far. The palette and the More popover do not exist yet and get
    // the same call when they are made.
    VeskBarButton::useAnimationClock(*this, clock);

    // Each of these can change which controls apply or what they show, and refresh() recomputes
    // everything, so one slot serves them all.
    for (auto signal : { &VeskEditorModel::documentChanged, &VeskEditorModel::selectionChanged,
             &VeskEditorModel::activeToolChanged, &VeskEditorModel::stylesChanged,
             &VeskEditorModel::currentColorChanged, &VeskEditorModel::cropSessionChanged })
        connect(m_model, signal, this, &VeskStyleBar::refresh);
    connect(m_model, &VeskEditorModel::palettePresentedChanged, this, [this] {
        m_swatch->setOpenState(m_model->palettePresented());
        // The palette may never have been built, so hiding checks for it first, while showing
        // builds it if needed.
        if (m_model->palettePresented())
            showPalette();
        else if (m_palette && m_palette->isVisible())
            m_palette->hide();
    });
    // Fills m_presentation for the first time and gives the controls their first state.
    refresh();
}

VeskStyleBar::~VeskStyleBar() = default;

VeskColourPaletteView* VeskStyleBar::palette()
{
    // Built on first request and kept, with the bar as its parent, so later calls return the same
    // view.
    if (!m_palette) {
        m_palette = new VeskColourPaletteView(*m_model, *m_clock, this);
        VeskBarButton::useAnimationClock(*m_palette, *m_clock);
    }
    return m_palette;
}

QFrame* VeskStyleBar::morePopover()
{
    if (!m_more) {
        buildMore();
        VeskBarButton::useAnimationClock(*m_more, *m_clock);
        // A new popover has all its rows and empty fields until this fills it from the current
        // presentation. It needs m_more, which buildMore() has just set.
        refreshMore();
    }
    return m_more;
}

VeskStylePresets* VeskStyleBar::morePresets(VeskStyleDimension dimension)
{
    // Makes sure the array is filled before it is read. The enum value serves as index, so
    // lineWidth must be 0 and fontSize 1 to match the order in buildMore().
    morePopover();
    return m_morePresets[std::size_t(dimension)];
}

void VeskStyleBar::buildMosaic()
{
    m_mosaic = new QWidget(this);
    auto* row = new QHBoxLayout(m_mosaic);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* title = new QLabel(editorText("Mosaic size"), m_mosaic);
    title->setFont(barFont(11, QFont::Medium));
    row->addWidget(title);
    KivoBinding<double> binding {
        [this] {
            const auto strength = m_model->inspector().strength;
            // A selection without one shared strength leaves the slider at the blur tool's own
            // setting, so it always has a position to show.
            return strength.sharedValue() ? *strength.sharedValue() : m_model->style(VeskToolKind::blur).strength;
        },
        [this](const double& value) {
            // Passes false as long as the user drags and true for a change made without dragging,
            // such as a single step.
            m_model->applyStyleChange(VeskStyleChange::strength(value), !m_dragging);
        },
    };
    m_slider = new KivoSlider(binding, 6, 40, 1, [this](bool editing) {
        // Cleared before the last value is applied, so any write through the binding from here on
        // counts as a change outside a drag. The value at release is then sent once more with
        // true.
        m_dragging = editing;
        if (!editing)
            m_model->applyStyleChange(VeskStyleChange::strength(m_slider->value()), true);
    }, m_mosaic);
    m_slider->setFixedSize(96, 32);
    m_slider->setAccessibleName(editorText("Mosaic size"));
    row->addWidget(m_slider);
    m_mosaicValue = new QLabel(m_mosaic);
    m_mosaicValue->setFont(barFont(11, QFont::Normal));
    m_mosaicValue->setFixedWidth(32);
    row->addWidget(m_mosaicValue);
}

void VeskStyleBar::buildMore()
{
    // A popup closes by itself on a click outside it, without passing through the More button's
    // handler.
    m_more = new QFrame(this, Qt::Popup);
    m_more->setFrameShape(QFrame::StyledPanel);
    m_more->setAttribute(Qt::WA_WindowPropagation);
    m_more->setFixedWidth(280);
    // The More button shows open exactly while the popover is up, however it went.
    m_more->installEventFilter(this);
    auto* column = new QVBoxLayout(m_more);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* title = new QLabel(editorText("More style options"), m_more);
    title->setFont(barFont(13, QFont::DemiBold));
    column->addWidget(title);
    // Index 0 is line width and 1 is font size. refreshMore() and morePresets() rely on the same
    // order.
    for (std::size_t i = 0; i < 2; ++i) {
        const auto dimension = i == 0 ? VeskStyleDimension::lineWidth : VeskStyleDimension::fontSize;
        m_moreRows[i] = new QWidget(m_more);
        auto* row = new QHBoxLayout(m_moreRows[i]);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* name = new QLabel(VeskStyleDimensions::title(dimension), m_moreRows[i]);
        name->setFont(barFont(12, QFont::Medium));
        row->addWidget(name);
        row->addStretch(1);
        // Typed values may run from 1 to 24 points for line width and from 12 to 96 for font size.
        const double upper = dimension == VeskStyleDimension::lineWidth ? 24 : 96;
        const double lower = dimension == VeskStyleDimension::lineWidth ? 1 : 12;
        // Hands back what the model holds after the change and not what was typed, so the field
        // can show a value the model adjusted. Nothing is returned when the selection has no
        // single value.
        m_moreFields[i] = new VeskNumericField(lower, upper, [this, dimension](double value) -> std::optional<double> {
            applyDimension(dimension, value);
            const auto now = VeskStyleDimensions::inspectorValue(*m_model, dimension);
            return now.sharedValue() ? std::optional<double>(*now.sharedValue()) : std::nullopt;
        }, VeskStyleDimensions::title(dimension), m_moreRows[i]);
        row->addWidget(m_moreFields[i]);
        auto* unit = new QLabel(QStringLiteral("pt"), m_moreRows[i]);
        unit->setFont(barFont(11, QFont::Normal));
        unit->setFixedWidth(16);
        row->addWidget(unit);
        column->addWidget(m_moreRows[i]);
        m_morePresets[i] = new VeskStylePresets(*m_model, dimension, m_more);
        column->addWidget(m_morePresets[i]);
    }
}

bool VeskStyleBar::eventFilter(QObject* watched, QEvent* event)
{
    // Watches the popover's own show and hide events, which catches every way of closing it. The
    // event is passed on and not consumed.
    if (watched == m_more && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        m_moreButton->setOpenState(event->type() == QEvent::Show);
    return QWidget::eventFilter(watched, event);
}

void VeskStyleBar::setCompact(bool compact)
{
    // Repeated calls with the same state, as during a resize, cost no refresh.
    if (m_compact == compact)
        return;
    m_compact = compact;
    refresh();
}

void VeskStyleBar::refresh()
{
    // Has to come first: the rest of this method, the swatch's painter, the compact menu and
    // refreshMore() all read it.
    m_presentation = VeskStylePresentation(*m_model);
    const VeskInspector inspector = m_model->inspector();
    const bool hasDimension = !m_presentation.dimensions.empty();
    m_swatch->setVisible(m_presentation.showsColour);
    m_swatch->setAccessibleDescription(VeskColourPaletteColours::label(m_presentation.colour));
    m_swatch->update();
    m_mosaic->setVisible(m_presentation.showsStrength);
    m_outline->setVisible(m_presentation.showsTextOutline);
    // Lit only when the whole selection has an outline; a mixed selection leaves the button unlit.
    m_outline->setSelectedState(inspector.textOutline == Mixed<bool>::value(true));
    m_presetGroup->setVisible(hasDimension && !m_compact);
    // The presets with the More button and the compact menu replace each other, so at most one of
    // the two forms is visible.
    m_moreButton->setVisible(hasDimension && !m_compact);
    m_compactMenu->setVisible(hasDimension && m_compact);
    if (m_presentation.showsStrength) {
        const auto strength = inspector.strength;
        // The same fallback as in the slider's binding, so the number and the slider position
        // agree.
        const double shown = strength.sharedValue() ? *strength.sharedValue() : m_model->style(VeskToolKind::blur).strength;
        m_mosaicValue->setText(strength.mixedCase() == Mixed<double>::Case::mixed ? QStringLiteral("\u2014") : wholePoints(shown));
        // The slider reads its value through the binding, so a repaint is enough to move it.
        m_slider->update();
    }
    if (hasDimension) {
        // When several dimensions apply, the first stands for them in the bar. The More popover
        // shows the others too.
        const auto dimension = m_presentation.dimensions.front();
        const auto value = VeskStyleDimensions::inspectorValue(*m_model, dimension);
        m_presetGroup->setDimension(dimension);
        const QString label = VeskStyleDimensions::valueLabel(dimension, value);
        m_compactMenu->setTitle(label, 11, QFont::Medium);
        m_compactMenu->setTitlePadding(4);
        m_compactMenu->setDisclosure(true);
        // The text gets 22 more, with 32 as the least, and then 14: a label 40 wide gives 76, and
        // one 5 wide gives 46.
        m_compactMenu->setFixedSize(int(std::max(measuredTextWidth(label, 11, QFont::Medium) + 22, 32.0)) + 14, 32);
        m_compactMenu->setAccessibleName(VeskStyleDimensions::title(dimension));
        m_compactMenu->setAccessibleDescription(label);
    }
    // An unbuilt popover needs no work, as it is filled when it is made.
    if (m_more)
        refreshMore();
    // The whole bar is disabled while a crop is in progress, and the cropSessionChanged signal
    // brings it back.
    setEnabled(!m_model->cropSession());
    update();
}

void VeskStyleBar::refreshMore()
{
    for (std::size_t i = 0; i < 2; ++i) {
        const auto dimension = i == 0 ? VeskStyleDimension::lineWidth : VeskStyleDimension::fontSize;
        // A dimension that does not apply hides its row but keeps its widgets, so the array
        // indices stay valid.
        const bool shown = std::find(m_presentation.dimensions.begin(), m_presentation.dimensions.end(), dimension)
            != m_presentation.dimensions.end();
        m_moreRows[i]->setVisible(shown);
        m_morePresets[i]->setVisible(shown && m_presentation.moreOptionsShowPresets());
        m_morePresets[i]->refresh();
        const auto value = VeskStyleDimensions::inspectorValue(*m_model, dimension);
        // Mixed is passed separately, since an empty value alone does not tell a mixed selection
        // from one without a value.
        m_moreFields[i]->setValue(value.sharedValue() ? std::optional<double>(*value.sharedValue()) : std::nullopt,
            value.mixedCase() == Mixed<double>::Case::mixed);
    }
    // The width is fixed, so this fits the height to the rows left visible.
    m_more->adjustSize();
}

void VeskStyleBar::toggleOutline()
{
    const auto outline = m_model->inspector().textOutline;
    // A mixed selection turns the outline on for all, and so does one without a value. Only a
    // shared true turns it off.
    const bool next = outline.mixedCase() == Mixed<bool>::Case::mixed || !outline.sharedValue().value_or(false);
    m_model->applyStyleChange(VeskStyleChange::textOutline(next), true);
}

void VeskStyleBar::applyDimension(VeskStyleDimension dimension, double value)
{
    // Two dimensions exist here, so whatever is not line width is applied as font size. The
    // presets in the compact menu and the popover's fields both come through this method.
    m_model->applyStyleChange(dimension == VeskStyleDimension::lineWidth ? VeskStyleChange::lineWidth(value)
                                                                         : VeskStyleChange::fontSize(value),
        true);
}

void VeskStyleBar::showPalette()
{
    // The palette is placed by the swatch, so without a visible swatch it is not opened.
    if (!m_swatch->isVisible())
        return;
    palette();
    // The size must be final before the move, which uses the width to centre the palette under the
    // swatch.
    m_palette->adjustSize();
    // The middle of the swatch's lower edge, 6 further down, in screen coordinates because the
    // palette is placed on the screen and not inside the bar.
    const QPoint anchor = m_swatch->mapToGlobal(QPoint(m_swatch->width() / 2, m_swatch->height() + 6));
    m_palette->move(anchor.x() - m_palette->width() / 2, anchor.y());
    m_palette->show();
}

void VeskStyleBar::showMoreOptions()
{
    morePopover();
    // Sets the rows and size again before the popover is placed, also when it was built earlier.
    refreshMore();
    // Lines up the right edges of popover and bar: with a bar 600 wide and the popover at 280, the
    // left edge lies 320 into the bar. A narrower bar lets the popover reach out to the left.
    m_more->move(mapToGlobal(QPoint(width() - m_more->width(), height() + 6)));
    m_more->show();
}

}
