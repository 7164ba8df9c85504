/*
 * Builds a row of a square symbol and a title that takes the remaining width.
 */
#include "PlissaCore/PlissaLabel.h"

#include "PlissaCore/PlissaSymbolImage.h"

#include <QHBoxLayout>
#include <QLabel>

namespace kivo {

PlissaLabel::PlissaLabel(const QString& title, const PlissaSymbol& symbol, QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_title(new QLabel(title, this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Read once here, so a later font change does not resize the symbol.
    const int side = fontMetrics().height();
    const QIcon icon = PlissaSymbolImage::icon(symbol);
    if (!icon.isNull())
        m_icon->setPixmap(icon.pixmap(side, side));
    m_icon->setFixedSize(side, side);
    // A hidden widget takes no room in the layout, so a title without a symbol starts at the left
    // edge.
    m_icon->setVisible(!icon.isNull());
    m_title->setTextFormat(Qt::PlainText);
    layout->addWidget(m_icon);
    layout->addWidget(m_title, 1);
    setAccessibleName(title);
}

}
