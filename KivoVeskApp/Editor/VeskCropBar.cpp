/*
 * Builds the crop row and ties its controls to the model. An edit in a control runs a method here
 * that passes the change to the model; in the other direction, the model's cropSessionChanged
 * signal runs refresh, which rewrites the menu title and both fields. The fields work in pixels
 * while the model's crop size is set in pixels divided by the document scale, so commitWidth,
 * commitHeight and refresh convert between the two.
 */
#include "KivoVeskApp/Editor/VeskCropBar.h"

#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Editor/VeskBarMenu.h"
#include "KivoVeskApp/Editor/VeskBarText.h"
#include "KivoVeskApp/Editor/VeskNumericField.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "KivoVeskApp/EditorModel/VeskEditorText.h"
#include "PlissaCore/PlissaChrome.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

#include <algorithm>

namespace kivo {

namespace {

QLabel* cropBarLabel(const QString& text, double size, QFont::Weight weight, bool secondary, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(barFont(size, weight));
    if (secondary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, PlissaChrome::inkSecondary().color());
        label->setPalette(palette);
    }
    return label;
}

VeskBarButton* cropBarButton(const QString& title, bool selected, QWidget* parent)
{
    auto* button = new VeskBarButton(parent);
    button->setTitle(title, 13, QFont::Medium);
    button->setTitlePadding(8);
    button->setSelectedState(selected);
    // The size is fixed from the hint read now, so the title and padding come first; a title set
    // later would not resize the button.
    button->setFixedSize(button->sizeHint());
    return button;
}

}

VeskCropBar::VeskCropBar(VeskEditorModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);
    row->addWidget(cropBarLabel(editorText("Crop"), 12, QFont::DemiBold, false, this));

    m_aspect = new VeskBarMenu(this);
    m_aspect->setStyled(false);
    m_aspect->setDisclosure(true);
    m_aspect->setToolTip(editorText("Aspect ratio"));
    m_aspect->setAccessibleName(editorText("Aspect ratio"));
    m_aspect->setFixedSize(int(aspectMenuWidth()), 32);
    // The list is built whenever the callback runs, so the marked entry follows the session as it
    // is then. With no session no entry is marked.
    m_aspect->setItems([this] {
        std::vector<VeskMenuItem> items;
        const auto& session = m_model->cropSession();
        for (CropAspect aspect : allCropAspects)
            items.push_back({ aspectLabel(aspect), session && session->aspect == aspect, std::nullopt,
                [this, aspect] { chooseAspect(aspect); } });
        return items;
    });
    row->addWidget(m_aspect);

    // Both fields start with the range 1 to 1 until refresh sets the real limits. The callback
    // returns the size the model holds after the edit, not the number entered.
    m_width = new VeskNumericField(1, 1, [this](double v) { return commitWidth(v); }, editorText("Crop width"), this);
    row->addWidget(m_width);
    row->addWidget(cropBarLabel(QStringLiteral("\u00D7"), 12, QFont::Medium, true, this));
    m_height = new VeskNumericField(1, 1, [this](double v) { return commitHeight(v); }, editorText("Crop height"), this);
    row->addWidget(m_height);
    row->addWidget(cropBarLabel(editorText("px"), 11, QFont::Normal, true, this));
    row->addStretch(1);

    auto* resetButton = cropBarButton(editorText("Reset"), false, this);
    auto* cancelButton = cropBarButton(editorText("Cancel"), false, this);
    auto* applyButton = cropBarButton(editorText("Apply"), true, this);
    connect(resetButton, &QAbstractButton::clicked, this, &VeskCropBar::reset);
    connect(cancelButton, &QAbstractButton::clicked, this, &VeskCropBar::cancel);
    connect(applyButton, &QAbstractButton::clicked, this, &VeskCropBar::apply);
    // Made without a parent because addLayout hands it to the row. Its own layout lets the buttons
    // stand 4 apart while the row keeps 8.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    buttons->addWidget(resetButton);
    buttons->addWidget(cancelButton);
    buttons->addWidget(applyButton);
    row->addLayout(buttons);

    // The signal covers later changes only, so the first fill is done by hand. It has to come
    // last: refresh uses the menu and both fields without a null check.
    connect(m_model, &VeskEditorModel::cropSessionChanged, this, &VeskCropBar::refresh);
    refresh();
}

QString VeskCropBar::aspectLabel(CropAspect aspect)
{
    return QString::fromStdString(label(aspect));
}

double VeskCropBar::aspectMenuWidth()
{
    // Measures each label in the font refresh gives the title, so the fixed width suits whichever
    // aspect is shown. A widest label of 60 gives 90, raised to 104; one of 80.5 gives 110.5,
    // which the constructor cuts to 110.
    double widest = 0;
    for (CropAspect aspect : allCropAspects)
        widest = std::max(widest, measuredTextWidth(aspectLabel(aspect), 12, QFont::Medium));
    return std::max(104.0, widest + 16 + 10 + 4);
}

void VeskCropBar::chooseAspect(CropAspect aspect)
{
    if (!m_model->cropSession())
        return;
    m_model->setCropAspect(aspect);
}

std::optional<double> VeskCropBar::commitWidth(double pixels)
{
    // The model takes both sides at once, so the current height goes along unchanged. At scale 2,
    // entering 400 for an 800 by 600 crop sends 200 by 300. Without a crop size the height counts
    // as 1 pixel.
    const auto size = m_model->cropPixelSize();
    const double scale = m_model->documentScale();
    m_model->setCropSize(pixels / scale, (size ? size->height : 1) / scale);
    // Read again after the change, so the result is the model's width; it is empty when the model
    // has no crop size.
    const auto now = m_model->cropPixelSize();
    return now ? std::optional<double>(now->width) : std::nullopt;
}

std::optional<double> VeskCropBar::commitHeight(double pixels)
{
    const auto size = m_model->cropPixelSize();
    const double scale = m_model->documentScale();
    // Mirrors commitWidth: at scale 2, entering 300 for an 800 by 600 crop sends 400 by 150.
    m_model->setCropSize((size ? size->width : 1) / scale, pixels / scale);
    const auto now = m_model->cropPixelSize();
    return now ? std::optional<double>(now->height) : std::nullopt;
}

void VeskCropBar::reset()
{
    if (const auto& session = m_model->cropSession())
        m_model->setCropRect(session->bounds);
}

void VeskCropBar::cancel()
{
    m_model->cancelCrop();
}

void VeskCropBar::apply()
{
    m_model->finishCrop(true);
}

void VeskCropBar::refresh()
{
    const auto& session = m_model->cropSession();
    const double scale = m_model->documentScale();
    const QString aspect = aspectLabel(session ? session->aspect : CropAspect::free);
    m_aspect->setTitle(aspect, 12, QFont::Medium);
    m_aspect->setTitlePadding(8);
    m_aspect->setAccessibleDescription(aspect);
    const auto size = m_model->cropPixelSize();
    // The limit is the session's bounds in pixels: 500 wide at scale 2 allows up to 1000. The
    // outer max keeps the upper end from dropping below the lower one, as with 0.4 at scale 2,
    // which gives 0.8 and becomes 1. The ranges are set before the values.
    m_width->setRange(1, std::max(1.0, (session ? session->bounds.width() : 1) * scale));
    m_height->setRange(1, std::max(1.0, (session ? session->bounds.height() : 1) * scale));
    m_width->setValue(size ? std::optional<double>(size->width) : std::nullopt, false);
    m_height->setValue(size ? std::optional<double>(size->height) : std::nullopt, false);
}

}
