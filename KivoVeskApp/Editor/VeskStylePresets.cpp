/*
 * Builds a fixed row of four buttons that write one style dimension to the model and mirror its
 * value. A click goes out through applyStyleChange, and the selected button changes only when
 * refresh() next reads the inspector. Nothing here listens to the model's signals, so the owner
 * has to call refresh() after a change.
 */
#include "KivoVeskApp/Editor/VeskStylePresets.h"

#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Editor/VeskBarText.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "PlissaCore/PlissaChrome.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>

#include <algorithm>

namespace kivo {

VeskStylePresets::VeskStylePresets(VeskEditorModel& model, VeskStyleDimension dimension, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_dimension(dimension)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        auto* button = new VeskBarButton(this);
        button->setTitle(VeskStyleDimensions::presetLabels()[i], 11, QFont::Medium);
        button->setTitlePadding(8);
        button->setFixedSize(int(std::max(measuredTextWidth(button->text(), 11, QFont::Medium) + 16, 32.0)), 32);
        // The lambda looks up m_dimension at click time, so setDimension() redirects the same
        // buttons without reconnecting them.
        connect(button, &QAbstractButton::clicked, this, [this, i] {
            const double preset = VeskStyleDimensions::presets(m_dimension)[i];
            m_model->applyStyleChange(m_dimension == VeskStyleDimension::lineWidth ? VeskStyleChange::lineWidth(preset)
                                                                                     : VeskStyleChange::fontSize(preset),
                true);
        });
        row->addWidget(button);
        m_buttons[i] = button;
    }
    setFixedSize(int(VeskStyleDimensions::presetsRequiredWidth()), 32);
    refresh();
}

// Both dimensions share the same labels, so the buttons keep their sizes and refresh() is all that
// is needed.
void VeskStylePresets::setDimension(VeskStyleDimension dimension)
{
    m_dimension = dimension;
    refresh();
}

void VeskStylePresets::refresh()
{
    const QString title = VeskStyleDimensions::title(m_dimension);
    setAccessibleName(title);
    const auto value = VeskStyleDimensions::inspectorValue(*m_model, m_dimension);
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        const double preset = VeskStyleDimensions::presets(m_dimension)[i];
        const QString points = QStringLiteral("%1 pt").arg(qint64(preset));
        // Without a shared value no button is selected, and the same goes for a font size of 20,
        // which falls between two presets.
        m_buttons[i]->setSelectedState(value.sharedValue() && *value.sharedValue() == preset);
        m_buttons[i]->setToolTip(QStringLiteral("%1: %2").arg(title, points));
        // The spoken name adds the preset's label to the tooltip's text, as in "Size: M, 18 pt"
        // for the second font size.
        m_buttons[i]->setAccessibleName(
            QStringLiteral("%1: %2, %3").arg(title, VeskStyleDimensions::presetLabels()[i], points));
    }
}

void VeskStylePresets::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = PlissaChrome::hairline().color();
    // Scales the hairline's own alpha, so an opaque colour ends at 0.55 and a translucent one gets
    // fainter still.
    fill.setAlphaF(fill.alphaF() * 0.55f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 7, 7);
}

}
