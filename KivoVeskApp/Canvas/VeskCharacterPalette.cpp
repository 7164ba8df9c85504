/*
 * Shows a popup where the user finds an emoji by search or by group and has it handed to a
 * callback. A change of search text or group leads to refresh(), which fetches the matches from
 * the catalog into m_shown and resets hover, grid height, scroll position and caption. The grid
 * keeps no list of its own: it paints and hit-tests against the palette's list and reports hovers
 * and clicks back, so an index holds good only until the next refresh. Choosing an emoji does not
 * itself close the popup, while Escape does.
 */
#include "KivoVeskApp/Canvas/VeskCharacterPalette.h"

#include "KivoDesign/KivoPaint.h"
#include "KivoDesign/KivoTextField.h"
#include "KivoVeskApp/Canvas/EmojiPickerButton.h"
#include "Platform/Localization.h"
#include "PlissaCore/PlissaChrome.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

namespace kivo {

namespace {

QString paletteWord(const char* english)
{
    return QString::fromStdString(localized("KivoVeskApp", english));
}

constexpr int gridWidth = VeskCharacterPalette::columns * VeskCharacterPalette::cellSize;
constexpr int margin = 12;

// The scrolling grid: paints only the rows in view, so thousands of emoji
// cost nothing until they scroll in.
class EmojiGrid final : public QWidget {
public:
    explicit EmojiGrid(VeskCharacterPalette& palette) : QWidget(nullptr), m_palette(palette)
    {
        // Without tracking, Qt sends moves only while a button is held, and hovering would not
        // highlight anything.
        setMouseTracking(true);
        setFixedWidth(gridWidth);
        setFont(EmojiPickerButton::emojiFont(24));
    }

    void contentChanged()
    {
        const int count = int(m_palette.shown().size());
        // Rounds up to whole rows: with 8 columns, 17 emoji need (17 + 7) / 8 = 3 rows. The height
        // never falls below one row, which leaves room for the "No emoji found" message.
        const int rows = (count + VeskCharacterPalette::columns - 1) / VeskCharacterPalette::columns;
        setFixedHeight(std::max(rows, 1) * VeskCharacterPalette::cellSize);
        update();
    }

    int indexAt(QPoint point) const
    {
        // Negative values are refused before dividing, as -5 would round to cell 0. A point past
        // the right edge would otherwise count as a cell of the next row.
        if (point.x() < 0 || point.y() < 0 || point.x() >= gridWidth)
            return -1;
        const int index = (point.y() / VeskCharacterPalette::cellSize) * VeskCharacterPalette::columns
            + point.x() / VeskCharacterPalette::cellSize;
        // The last row may be only partly filled, and its blank cells give -1.
        return index < int(m_palette.shown().size()) ? index : -1;
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(font());
        const auto& shown = m_palette.shown();
        if (shown.empty()) {
            painter.setFont(KivoPaint::systemFont(13, QFont::Normal));
            painter.setPen(PlissaChrome::inkTertiary().color());
            painter.drawText(rect(), Qt::AlignCenter, paletteWord("No emoji found"));
            return;
        }
        const int size = VeskCharacterPalette::cellSize;
        const int firstRow = event->rect().top() / size;
        // QRect::bottom() is the last pixel inside the rectangle, so this is the last row touched
        // and the loop includes it.
        const int lastRow = event->rect().bottom() / size;
        painter.setPen(PlissaChrome::ink().color());
        for (int row = firstRow; row <= lastRow; ++row) {
            for (int column = 0; column < VeskCharacterPalette::columns; ++column) {
                const int index = row * VeskCharacterPalette::columns + column;
                // Indexes only grow from here on, so the whole paint can end and not just this
                // row.
                if (index >= int(shown.size()))
                    return;
                const QRectF cell(column * size, row * size, size, size);
                if (index == m_palette.hovered())
                    painter.fillPath(KivoPaint::roundedRect(cell.adjusted(2, 2, -2, -2), 7),
                        PlissaChrome::hairline().color());
                painter.drawText(cell, Qt::AlignCenter, shown[std::size_t(index)]->emoji);
            }
        }
    }

    void mouseMoveEvent(QMouseEvent* event) override { hover(indexAt(event->position().toPoint())); }
    void leaveEvent(QEvent*) override { hover(-1); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // The place of the release decides, not that of the press, so dragging off the emoji
        // before letting go avoids choosing it.
        const int index = indexAt(event->position().toPoint());
        if (index >= 0)
            m_palette.choose(index);
    }

private:
    void hover(int index)
    {
        // Most moves stay within one cell, so an unchanged index skips the repaint and the caption
        // update.
        if (index != m_palette.hovered())
            m_palette.setHovered(index);
    }

    VeskCharacterPalette& m_palette;
};

}

VeskCharacterPalette::VeskCharacterPalette(const VeskEmojiCatalog& catalog, Insert insert, QWidget* parent)
    : QWidget(parent)
    , m_catalog(catalog)
    , m_insert(std::move(insert))
{
    setAccessibleName(paletteWord("Emoji"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(margin, margin, margin, 8);
    stack->setSpacing(8);
    // Ties the palette's size to its layout's size hint, so it cannot be resized by hand.
    stack->setSizeConstraint(QLayout::SetFixedSize);

    m_search = new KivoTextField(this);
    m_search->lineEdit()->setPlaceholderText(paletteWord("Search"));
    m_search->lineEdit()->setAccessibleName(paletteWord("Search emoji"));
    m_search->lineEdit()->setClearButtonEnabled(false);
    m_search->setFixedWidth(gridWidth + 2);
    connect(m_search->lineEdit(), &QLineEdit::textChanged, this, [this] { refresh(); });
    // Return takes the first match, so an emoji can be searched for and inserted from the keyboard
    // alone.
    connect(m_search->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        if (!m_shown.empty())
            choose(0);
    });
    stack->addWidget(m_search);

    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(0);
    tabs->setContentsMargins(0, 0, 0, 0);
    for (int g = 0; g < catalog.groups().size(); ++g) {
        // Each tab shows the first emoji of its group, or no face if the group is empty. Buttons
        // are added in group order, and refresh() relies on a button's position being its group
        // number.
        auto members = catalog.search(QString(), g);
        const QString face = members.empty() ? QString() : members.front()->emoji;
        auto* button = new EmojiPickerButton(EmojiPickerButton::Kind::emoji, face, this);
        button->setFont(EmojiPickerButton::emojiFont(18));
        button->setAccessibleName(catalog.groups()[g]);
        button->setToolTip(catalog.groups()[g]);
        connect(button, &QAbstractButton::clicked, this, [this, g] { setGroup(g); });
        tabs->addWidget(button);
        m_groupButtons.push_back(button);
    }
    tabs->addStretch(1);
    stack->addLayout(tabs);

    auto* grid = new EmojiGrid(*this);
    m_grid = grid;
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setWidget(grid);
    m_scroll->setWidgetResizable(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget() switches this property on, so it has to be switched off after that
    // call for the palette's own surface to show through.
    grid->setAutoFillBackground(false);
    // The scroll bar's width is added so that it does not cover the last column. Six rows are
    // visible at a time.
    m_scroll->setFixedSize(gridWidth + m_scroll->verticalScrollBar()->sizeHint().width(), cellSize * 6);
    stack->addWidget(m_scroll);

    m_caption = new QLabel(this);
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setFont(KivoPaint::systemFont(12, QFont::Medium));
    m_caption->setFixedWidth(gridWidth);
    QPalette captionPalette = m_caption->palette();
    captionPalette.setColor(QPalette::WindowText, PlissaChrome::inkSecondary().color());
    m_caption->setPalette(captionPalette);
    stack->addWidget(m_caption);

    // Comes last because it uses the grid, scroll area and caption built above, and it gives the
    // grid its first height.
    refresh();
}

VeskCharacterPalette::~VeskCharacterPalette() = default;

VeskCharacterPalette* VeskCharacterPalette::popUp(QWidget* anchor, Insert insert)
{
    // The popup deletes itself when closed, so the returned pointer is for use only while it is
    // open and the caller must not delete it.
    auto* palette = new VeskCharacterPalette(VeskEmojiCatalog::shared(), std::move(insert), anchor);
    palette->setWindowFlags(Qt::Popup);
    palette->setAttribute(Qt::WA_DeleteOnClose);
    // Sized before it is placed, as the position below depends on its width and height.
    palette->adjustSize();
    QPoint place = anchor->mapToGlobal(QPoint(0, anchor->height() + 6));
    if (QScreen* screen = anchor->screen()) {
        const QRect available = screen->availableGeometry();
        place.setX(std::clamp(place.x(), available.left(), available.right() - palette->width()));
        // Flips above the anchor when there is no room below. With the screen ending at 1000, an
        // anchor at 900 that is 30 high and a palette 300 high, 936 + 300 is too low, so it goes
        // to 900 - 300 - 6 = 594.
        if (place.y() + palette->height() > available.bottom())
            place.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - palette->height() - 6);
    }
    palette->move(place);
    palette->show();
    palette->m_search->lineEdit()->setFocus(Qt::PopupFocusReason);
    return palette;
}

QString VeskCharacterPalette::query() const
{
    return m_search->lineEdit()->text();
}

void VeskCharacterPalette::setQuery(const QString& query)
{
    m_search->lineEdit()->setText(query);
}

void VeskCharacterPalette::setGroup(int group)
{
    if (group < 0 || group >= m_catalog.groups().size())
        return;
    // Set before the search is cleared, because clearing emits textChanged, which runs refresh()
    // at once and reads the group.
    m_group = group;
    // Picking a group leaves the search, as the group is what the user asked for.
    if (!query().isEmpty())
        m_search->lineEdit()->clear();
    // Needed when the search was already empty, since no textChanged is sent then.
    refresh();
}

void VeskCharacterPalette::refresh()
{
    // A query of spaces alone counts as no search. A real search passes -1 in place of a group,
    // and no tab is then marked as selected.
    const bool searching = !query().trimmed().isEmpty();
    m_shown = m_catalog.search(query(), searching ? -1 : m_group);
    for (std::size_t g = 0; g < m_groupButtons.size(); ++g)
        m_groupButtons[g]->setSelectedLook(!searching && int(g) == m_group);
    // The old index would point at a different emoji in the new list. It is reset before the
    // caption, which reads it, is updated.
    m_hovered = -1;
    static_cast<EmojiGrid*>(m_grid)->contentChanged();
    m_scroll->verticalScrollBar()->setValue(0);
    updateCaption();
}

void VeskCharacterPalette::choose(int index)
{
    // With no callback set, choosing does nothing.
    if (index < 0 || index >= int(m_shown.size()) || !m_insert)
        return;
    m_insert(m_shown[std::size_t(index)]->emoji);
}

QLineEdit* VeskCharacterPalette::searchField() const
{
    return m_search->lineEdit();
}

// The inverse of the grid's indexAt(), in the grid's coordinates and not those of the scrolled
// view. With 8 columns, index 10 is column 2 of row 1.
QRect VeskCharacterPalette::cellRect(int index) const
{
    return { (index % columns) * cellSize, (index / columns) * cellSize, cellSize, cellSize };
}

QString VeskCharacterPalette::caption() const
{
    return m_caption->text();
}

void VeskCharacterPalette::setHovered(int index)
{
    // One hovered index for the caption and the grid's highlight alike.
    m_hovered = index;
    updateCaption();
    if (m_grid)
        m_grid->update();
}

void VeskCharacterPalette::updateCaption()
{
    QString text;
    // The hovered emoji's name comes first, then the number of matches while searching, then the
    // group's name. Only the first letter is raised, so "grinning face" reads "Grinning face".
    if (m_hovered >= 0 && m_hovered < int(m_shown.size())) {
        const QString& name = m_shown[std::size_t(m_hovered)]->name;
        text = name.left(1).toUpper() + name.mid(1);
    } else if (!query().trimmed().isEmpty()) {
        text = m_shown.size() == 1 ? paletteWord("1 emoji") : paletteWord("%1 emoji").arg(m_shown.size());
    } else if (m_group < m_catalog.groups().size()) {
        text = m_catalog.groups()[m_group];
    }
    m_caption->setText(text);
}

void VeskCharacterPalette::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), PlissaChrome::surface().color());
    painter.setPen(QPen(PlissaChrome::hairline().color(), 1));
    // The half-pixel inset centres the 1-pixel pen on whole pixels, so antialiasing does not blur
    // the border.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    for (EmojiPickerButton* button : m_groupButtons)
        paintChromeFocusRing(painter, *button, *this);
}

void VeskCharacterPalette::keyPressEvent(QKeyEvent* event)
{
    // Qt passes a key that the focused child ignores up to its parent, so Escape can reach this
    // handler from the search field too.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}
