/*
 * Draws the chooser from the model and sends clicks and keys back to it. The constructor builds
 * the fixed frame of headline, scrolling list, error line and buttons once. After that each
 * changed signal rebuilds the whole list and updates the error and the buttons' enabled state.
 * Clicks do not alter the list directly: they call the model, whose signal leads back to the
 * rebuild. As that can happen while a row's own button is still emitting its click, old rows are
 * deleted later, not at once.
 */
#include "KivoActions/Transfer/DestinationChooserView.h"

#include "KivoActions/ActionsText.h"
#include "KivoActions/Transfer/DestinationChooserModel.h"

#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaIcon.h"
#include "PlissaCore/PlissaSymbolImage.h"

#include <QtGui/QKeySequence>
#include <QtGui/QPainter>
#include <QtGui/QShortcut>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace kivo {

namespace {

QString chooserText(const char* key)
{
    return QString::fromStdString(actionsText(key));
}

QIcon chooserIcon(PlissaIcon icon)
{
    return PlissaSymbolImage::icon(PlissaSymbol(std::string(PlissaIcons::symbolName(icon))));
}

// A button with only an icon shows no text, so the title serves as both the tooltip and the name
// read out by assistive tools.
QToolButton* chooserIconButton(const QString& title, const QIcon& icon, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(icon);
    button->setIconSize(QSize(20, 20));
    button->setToolTip(title);
    button->setAccessibleName(title);
    return button;
}

void chooserClear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        // The widget may be the button whose click led to this rebuild, so it must outlive the
        // current signal. Deleting a layout item does not delete its widget, hence the two
        // separate steps; a stretch has no widget and just loses its item.
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

// The star, with a small check mark at its lower right for a favourite.
QIcon chooserFavouriteIcon(bool favourite)
{
    QColor tint = favourite ? PlissaChrome::accent().color() : PlissaChrome::inkSecondary().color();
    PlissaSymbol star(std::string(PlissaIcons::symbolName(PlissaIcon::favorite)));
    // Drawn at 40 pixels for a button icon of 20, which keeps it sharp on a screen of double
    // density.
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (!favourite) {
        painter.drawImage(QPoint(0, 0), PlissaSymbolImage::tintedImage(star, tint, 40));
        return QIcon(QPixmap::fromImage(image));
    }
    // The star leaves the lower right corner to the check mark, which stands out past it.
    painter.drawImage(QPoint(0, 0), PlissaSymbolImage::tintedImage(star, tint, 31));
    // A mark of 22 placed at 18 ends at the canvas edge, 18 + 22 = 40, and overlaps the star of 31
    // from 18 on.
    QImage check = PlissaSymbolImage::tintedImage(PlissaSymbol(std::string(PlissaIcons::symbolName(PlissaIcon::selected))), tint, 22);
    painter.drawImage(QPoint(18, 18), check);
    painter.drawImage(QPoint(19, 18), check); // twice, a pixel apart: a bold mark
    painter.end();
    return QIcon(QPixmap::fromImage(image));
}

}

// The list, the error label and the confirm button must all exist before the closing refresh,
// which uses them.
DestinationChooserView::DestinationChooserView(DestinationChooserModel& model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setFixedSize(contentWidth, contentHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* headline = new QLabel(chooserText(model.isMove() ? "Move selected files" : "Copy selected files"), this);
    QFont headlineFont = headline->font();
    headlineFont.setBold(true);
    headline->setFont(headlineFont);
    column->addWidget(headline);

    auto* scroll = new QScrollArea(this);
    // Lets the list take the width of the scroll area, so rows fit without the horizontal bar that
    // is switched off next.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* listHolder = new QWidget(scroll);
    m_list = new QVBoxLayout(listHolder);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(8);
    scroll->setWidget(listHolder);
    // Only the list has a stretch factor, so it takes the height the other parts leave over and
    // long lists scroll inside it.
    column->addWidget(scroll, 1);

    m_error = new QLabel(this);
    m_error->setWordWrap(true);
    QFont caption = m_error->font();
    // Scales the user's own font instead of fixing a size: 10 points become 8.5.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_error->setFont(caption);
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, PlissaChrome::danger().color());
    m_error->setPalette(errorPalette);
    column->addWidget(m_error);

    auto* lower = new QHBoxLayout;
    auto* chooseFolder = new QPushButton(chooserText("Choose Folder…"), this);
    connect(chooseFolder, &QPushButton::clicked, this, [this] { m_model.chooseFolder(std::nullopt); });
    lower->addWidget(chooseFolder);
    // The button exists only when the caller can save presets, so refresh has to test for it.
    if (model.offersSavePreset()) {
        m_savePreset = new QPushButton(chooserText("Save Preset…"), this);
        connect(m_savePreset, &QPushButton::clicked, this, [this] { m_model.confirm(true); });
        lower->addWidget(m_savePreset);
    }
    lower->addStretch();
    column->addLayout(lower);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    auto* cancel = new QPushButton(chooserText("Cancel"), this);
    connect(cancel, &QPushButton::clicked, this, [this] { m_model.cancel(); });
    bottom->addWidget(cancel);
    m_confirm = new QPushButton(chooserText(model.isMove() ? "Move Here" : "Copy Here"), this);
    m_confirm->setDefault(true);
    connect(m_confirm, &QPushButton::clicked, this, [this] { m_model.confirm(false); });
    bottom->addWidget(m_confirm);
    column->addLayout(bottom);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { m_model.cancel(); });
    // Return and the keypad's Enter are different keys in Qt, so each gets a shortcut.
    for (int key : { int(Qt::Key_Return), int(Qt::Key_Enter) }) {
        auto* confirmKey = new QShortcut(QKeySequence(key), this);
        connect(confirmKey, &QShortcut::activated, this, [this] {
            // The shortcut does not pass through the button, so its disabled state has to be asked
            // for here.
            if (m_confirm->isEnabled())
                m_model.confirm(false);
        });
    }
    connect(&m_model, &DestinationChooserModel::changed, this, &DestinationChooserView::refresh);
    refresh();
}

// Builds the rows anew each time instead of matching old ones to new, so no row can show outdated
// state. It keeps nothing of its own; selection and error are read from the model.
void DestinationChooserView::refresh()
{
    chooserClear(m_list);
    const auto& rows = m_model.rows();
    if (rows.empty()) {
        auto* empty = new QLabel(chooserText("Choose a folder to copy or move files to."));
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        empty->setMinimumHeight(160);
        empty->setForegroundRole(QPalette::PlaceholderText);
        m_list->addWidget(empty);
    } else {
        addSection("Favorites", true);
        addSection("Recent", false);
    }
    // Pushes the rows to the top when they do not fill the area. The next rebuild removes this
    // stretch along with the rows.
    m_list->addStretch();
    m_error->setVisible(m_model.error().has_value());
    m_error->setText(QString::fromStdString(m_model.error().value_or("")));
    // Without a selection the model's confirm does nothing, so the buttons that lead to it are
    // disabled.
    bool hasSelection = m_model.selected().has_value();
    m_confirm->setEnabled(hasSelection);
    if (m_savePreset)
        m_savePreset->setEnabled(hasSelection);
}

// Adds the header when the first matching row turns up, so a group without rows leaves no lone
// title. Rows keep the model's order. Whatever is not a favourite goes under the second title,
// including a folder just picked and not used yet.
void DestinationChooserView::addSection(const char* titleKey, bool favourites)
{
    bool any = false;
    for (const DestinationRecord& record : m_model.rows()) {
        if (record.isFavorite != favourites)
            continue;
        if (!any) {
            auto* header = new QLabel(chooserText(titleKey));
            header->setForegroundRole(QPalette::PlaceholderText);
            header->setAccessibleDescription("header");
            m_list->addWidget(header);
            any = true;
        }
        m_list->addWidget(makeRow(record));
    }
}

// Makes one row: a wide flat button that selects the destination, then the favourite, reconnect
// and remove buttons. The caller's layout takes ownership by giving the parentless widget a
// parent.
QWidget* DestinationChooserView::makeRow(const DestinationRecord& record)
{
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(7, 7, 7, 7);
    line->setSpacing(8);
    const bool selected = m_model.selected() == record.id;
    // The handlers keep copies, as the record belongs to the model's rows, which can be replaced
    // while the row still exists.
    const QUuid id = record.id;

    auto* main = new QPushButton(row);
    main->setFlat(true);
    main->setCheckable(true);
    main->setChecked(selected);
    main->setStyleSheet("QPushButton { border: none; background: transparent; text-align: left; }");
    main->setToolTip(QString::fromStdString(m_model.tooltip(record)));
    main->setAccessibleName(QString::fromStdString(record.displayName));
    // The button has no text of its own; icon and labels are laid out inside it, so the whole area
    // acts as one click target.
    auto* label = new QHBoxLayout(main);
    label->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(main);
    icon->setPixmap(chooserIcon(selected ? PlissaIcon::selected : PlissaIcon::folder).pixmap(18, 18));
    icon->setObjectName(selected ? "selectedIcon" : "folderIcon");
    label->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* name = new QLabel(main);
    // The middle is cut out, which keeps both the beginning and the end of a long name readable.
    name->setText(name->fontMetrics().elidedText(QString::fromStdString(record.displayName), Qt::ElideMiddle, 250));
    texts->addWidget(name);
    auto* subtitle = new QLabel(main);
    QFont small = subtitle->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    // The smaller font must be set before the text is shortened below, since the label's metrics
    // measure with the current font.
    subtitle->setFont(small);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    subtitle->setWordWrap(true);
    QString subtitleText = QString::fromStdString(m_model.subtitle(record));
    // The subtitle may wrap, so it is allowed the width of two lines: 2 * 250 = 500 pixels.
    subtitle->setText(subtitle->fontMetrics().elidedText(subtitleText, Qt::ElideMiddle, 2 * 250));
    texts->addWidget(subtitle);
    label->addLayout(texts, 1);
    // A push button computes its size from its own text and icon, not from a layout inside it, so
    // the height is set by hand. Labels 17 and 14 high give 17 + 14 + 6 = 37, where the 6 covers
    // the gap of 3 between them and a little room.
    main->setMinimumHeight(name->sizeHint().height() + subtitle->sizeHint().height() + 6);
    main->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(main, &QPushButton::clicked, this, [this, id] { m_model.setSelected(id); });
    line->addWidget(main, 1);

    const QString favouriteLabel = chooserText(record.isFavorite ? "Remove from Favorites" : "Add to Favorites");
    auto* favourite = chooserIconButton(favouriteLabel, chooserFavouriteIcon(record.isFavorite), row);
    favourite->setAccessibleDescription(chooserText(record.isFavorite ? "On" : "Off"));
    // Captures the whole record because the model sets the opposite of the state it holds: a
    // favourite in this row is removed from the favourites.
    connect(favourite, &QToolButton::clicked, this, [this, record] { m_model.toggleFavorite(record); });
    line->addWidget(favourite);
    auto* reconnect = chooserIconButton(chooserText("Reconnect folder"), chooserIcon(PlissaIcon::refresh), row);
    // Passing the id makes the picked folder replace this destination's folder; the button below
    // the list passes none and so saves a new destination.
    connect(reconnect, &QToolButton::clicked, this, [this, id] { m_model.chooseFolder(id); });
    line->addWidget(reconnect);
    auto* remove = chooserIconButton(chooserText("Remove destination"), chooserIcon(PlissaIcon::remove), row);
    connect(remove, &QToolButton::clicked, this, [this, id] { m_model.removeDestination(id); });
    line->addWidget(remove);
    return row;
}

}
