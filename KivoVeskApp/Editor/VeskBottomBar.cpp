#include "KivoVeskApp/Editor/VeskBottomBar.h"

#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Editor/VeskBarMenu.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaIcon.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>

#include <cmath>

namespace kivo {

namespace {

VeskBarButton* bottomBarButton(const QString& title, std::optional<PlissaSymbol> symbol, QWidget* parent)
{
    auto* button = new VeskBarButton(parent);
    button->setSymbol(std::move(symbol));
    button->setTitle(title, 13, QFont::Medium);
    button->setTitlePadding(10);
    button->setFixedSize(button->sizeHint());
    return button;
}

}

VeskBottomBar::VeskBottomBar(VeskEditorModel& model, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_actions(std::move(actions))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(4);
    m_zoomMenu = new VeskBarMenu(this);
    m_zoomMenu->setDisclosure(true);
    m_zoomMenu->setToolTip(tr("Zoom"));
    m_zoomMenu->setAccessibleName(tr("Zoom"));
    m_zoomMenu->setItems([this] {
        std::vector<VeskMenuItem> items;
        items.push_back({ tr("Fit to window"), m_model->fitsWindow(), std::nullopt, [this] { m_actions.zoom(std::nullopt); } });
        items.push_back({});
        for (double zoom : { 0.5, 1.0, 2.0 }) {
            const bool checked = !m_model->fitsWindow() && m_model->zoom() == zoom;
            items.push_back({ QStringLiteral("%1 %").arg(int(zoom * 100)), checked, std::nullopt,
                [this, zoom] { m_actions.zoom(zoom); } });
        }
        return items;
    });
    row->addWidget(m_zoomMenu);
    row->addStretch(1);
    m_outputs = new QHBoxLayout;
    m_outputs->setSpacing(4);
    row->addLayout(m_outputs);
    m_copy = bottomBarButton(tr("Copy"), PlissaSymbol(PlissaIcon::copy), this);
    m_copy->setToolTip(tr("Copy (Ctrl+C)"));
    connect(m_copy, &QAbstractButton::clicked, this, [this] { m_actions.copy(); });
    row->addWidget(m_copy);
    auto* save = bottomBarButton(tr("Save"), std::nullopt, this);
    save->setToolTip(tr("Save to the quick-save folder (Ctrl+S)"));
    connect(save, &QAbstractButton::clicked, this, [this] { m_actions.save(); });
    row->addWidget(save);
    connect(m_model, &VeskEditorModel::zoomChanged, this, &VeskBottomBar::refreshZoom);
    connect(m_model, &VeskEditorModel::fitsWindowChanged, this, &VeskBottomBar::refreshZoom);
    refreshZoom();
}

void VeskBottomBar::refreshZoom()
{
    const QString label = QStringLiteral("%1 %").arg(qint64(std::lround(m_model->zoom() * 100)));
    m_zoomMenu->setTitle(label, 12, QFont::Medium);
    m_zoomMenu->setTitlePadding(8);
    m_zoomMenu->setFixedSize(m_zoomMenu->sizeHint().width() + 4, 32);
}

void VeskBottomBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), PlissaChrome::surface().color());
}

}
