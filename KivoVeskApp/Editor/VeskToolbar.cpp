/*
 * Lays out the editor's top row by hand: tool buttons and separators from the left, an overflow
 * menu, the style controls in the space left over and the save button at the right, with the crop
 * controls in a second row below. Model signals and resizes lead to arrange(), which works out the
 * positions afresh from the model and the current width. Tool buttons and overflow entries both go
 * through choose(), so a tool behaves the same from either place.
 */
#include "KivoVeskApp/Editor/VeskToolbar.h"

#include "KivoDesign/KivoIcon.h"
#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Editor/VeskBarMenu.h"
#include "KivoVeskApp/Editor/VeskBarText.h"
#include "KivoVeskApp/Editor/VeskCropBar.h"
#include "KivoVeskApp/Editor/VeskStyleBar.h"
#include "KivoVeskApp/Editor/VeskStylePresentation.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "KivoVeskApp/EditorModel/VeskEditorText.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaIcon.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// A tool without a shortcut letter gets its bare title; a letter "c" is added after the title as
// "(C)".
QString toolHelp(VeskToolKind kind)
{
    const QString name = QString::fromStdString(title(kind));
    const auto letter = shortcutLetter(kind);
    return letter ? QStringLiteral("%1 (%2)").arg(name, QString::fromStdString(*letter).toUpper()) : name;
}

QString saveAsTitle()
{
    return editorText("Save as\u2026");
}

}

VeskToolbar::VeskToolbar(VeskEditorModel& model, Clock& clock, std::function<void()> saveAs, double leadingInset,
    QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_saveAsAction(std::move(saveAs))
    , m_leadingInset(leadingInset)
{
    setAutoFillBackground(false);
    for (VeskToolKind kind : allVeskToolKinds) {
        auto* button = new VeskBarButton(this);
        button->setSymbol(KivoIcons::symbol(symbol(kind)));
        button->setFixedSize(32, 32);
        button->setToolTip(toolHelp(kind));
        button->setAccessibleName(QString::fromStdString(title(kind)));
        connect(button, &QAbstractButton::clicked, this, [this, kind] { choose(kind); });
        m_tools[kind] = button;
    }
    // Group g uses separator g - 1 in arrange(), so three separators serve at most four groups.
    for (int i = 0; i < 3; ++i)
        m_separators.push_back(new VeskBarSeparator(this));
    m_more = new VeskBarMenu(this);
    m_more->setSymbol(PlissaSymbol(PlissaIcon::more));
    m_more->setFixedSize(32, 32);
    m_more->setToolTip(editorText("More tools"));
    m_more->setAccessibleName(editorText("More tools"));
    m_more->setItems([this] {
        std::vector<VeskMenuItem> items;
        // The entries are read from m_arrangement when the function runs, so they follow the
        // latest arrange().
        for (VeskToolKind kind : m_arrangement.overflow)
            items.push_back({ toolHelp(kind), false, KivoIcons::symbol(symbol(kind)), [this, kind] { choose(kind); } });
        return items;
    });
    m_styleBar = new VeskStyleBar(model, clock, this);
    m_saveAs = new VeskBarButton(this);
    m_saveAs->setTitle(saveAsTitle(), 13, QFont::DemiBold);
    m_saveAs->setPrimary(true);
    m_saveAs->setToolTip(editorText("Save as\u2026 (Ctrl+Shift+S) \u00B7 Hold Alt to keep open"));
    m_saveAs->setFixedSize(int(saveAsWidth()), 32);
    connect(m_saveAs, &QAbstractButton::clicked, this, [this] {
        // Pending edits are finished before the callback, so it runs with them already settled in
        // the model. This happens even when no callback is set.
        m_model->finishPendingEdits();
        if (m_saveAsAction)
            m_saveAsAction();
    });
    m_cropBar = new VeskCropBar(model, this);
    VeskBarButton::useAnimationClock(*this, clock);
    for (auto signal : { &VeskEditorModel::activeToolChanged, &VeskEditorModel::selectionChanged,
             &VeskEditorModel::stylesChanged, &VeskEditorModel::documentChanged, &VeskEditorModel::cropSessionChanged })
        connect(m_model, signal, this, &VeskToolbar::arrange);
    // Has to come last, because arrange() uses the children made above.
    arrange();
}

// The button's size, its left edge and the space handed to the arrangement all use this one
// figure, so they agree.
double VeskToolbar::saveAsWidth() const
{
    return measuredTextWidth(saveAsTitle(), 13, QFont::DemiBold) + 24;
}

void VeskToolbar::choose(VeskToolKind kind)
{
    if (kind == VeskToolKind::emoji) {
        m_model->finishPendingEdits();
        m_model->setActiveTool(VeskToolKind::emoji);
        m_presentation.emojiPresented = true;
        arrange();
        // The arrange() above has settled whether the emoji button is in the row. If it is hidden,
        // the overflow button serves as the anchor instead.
        if (m_presentEmoji)
            m_presentEmoji(m_tools[kind]->isVisible() ? static_cast<QWidget*>(m_tools[kind]) : m_more);
        return;
    }
    if (kind == VeskToolKind::addImage) {
        // Adding an image is a one-off action: the active tool stays as it was.
        m_model->finishPendingEdits();
        if (m_importImage)
            m_importImage();
        return;
    }
    m_model->setActiveTool(kind);
}

void VeskToolbar::pickEmoji(const QString& emoji)
{
    m_model->setSelectedEmoji(emoji);
    m_model->setActiveTool(VeskToolKind::emoji);
    m_presentation.emojiPresented = false;
}

void VeskToolbar::arrange()
{
    const VeskStylePresentation presentation(*m_model);
    // Both widths are measured so that the arrangement can weigh the two forms; its styleWidth and
    // compactStyle then decide what the style bar does below.
    const double full = presentation.width(false, *m_model);
    const double compact = presentation.width(true, *m_model);
    const double available = width() - m_leadingInset;
    m_arrangement = VeskToolbarArrangement::make(m_model->activeTool(), available, saveAsWidth(), full, compact);
    const int rowMid = rowHeight / 2;
    double x = m_leadingInset + 12;
    const auto groups = VeskToolbarArrangement::groups(m_arrangement.preparation, m_arrangement.annotations);
    // Every tool is hidden first, so one that has dropped out of the groups since the last call
    // does not linger in the row.
    for (auto& [kind, button] : m_tools) {
        button->hide();
        button->setSelectedState(kind == m_model->activeTool());
    }
    for (auto* separator : m_separators)
        separator->hide();
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (g > 0) {
            m_separators[g - 1]->move(int(x), rowMid - 16);
            m_separators[g - 1]->show();
            x += 12;
        }
        // x ends at the right edge of the last button placed. With no inset and groups of two and
        // one, the buttons sit at 12 and 48, the separator at 80 and the next button at 92.
        for (std::size_t i = 0; i < groups[g].size(); ++i) {
            if (i > 0)
                x += 4;
            VeskBarButton* button = m_tools[groups[g][i]];
            button->move(int(x), rowMid - 16);
            button->show();
            x += 32;
        }
    }
    m_more->setVisible(!m_arrangement.overflow.empty());
    if (!m_arrangement.overflow.empty()) {
        m_more->move(int(x + 4), rowMid - 16);
        x += 36;
    }
    const double saveX = width() - 12 - saveAsWidth();
    m_saveAs->move(int(saveX), rowMid - 16);
    const bool showsStyle = m_arrangement.styleWidth > 0;
    m_styleBar->setVisible(showsStyle);
    if (showsStyle) {
        m_styleBar->setCompact(m_arrangement.compactStyle);
        const double styleWidth = m_arrangement.styleWidth;
        // Centres the bar between the tools and the save button. With x at 300, saveX at 700 and a
        // width of 200, spare is 176 and the bar starts at 400, leaving 100 on either side. When
        // room runs out, spare stops at 0 and the bar keeps its gap of 12 after the tools.
        const double spare = std::max(0.0, saveX - x - styleWidth - 24);
        const double styleX = x + 12 + spare / 2;
        m_styleBar->setGeometry(int(styleX), rowMid - 16, int(std::ceil(styleWidth)) + 2, 32);
        m_styleBar->setEnabled(!m_model->cropSession());
    }
    const bool cropping = m_model->cropSession().has_value();
    m_cropBar->setVisible(cropping);
    // The crop bar is a child placed under the row, so the toolbar must be at least rowHeight + 45
    // high for all of it to show.
    if (cropping)
        m_cropBar->setGeometry(0, rowHeight + 1, width(), 44);
    update();
}

void VeskToolbar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void VeskToolbar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), PlissaChrome::surface().color());
}

}
