/*
 * Builds a panel from a grid of emoji buttons, a link that reveals a text field, and a button that
 * sends the field's text. A cell click and the field's text both end in the `m_choose` callback,
 * which is tested for being empty before it is called. The constructor makes all the widgets and
 * connections; the other methods only show the hidden row, move focus, open the palette or
 * repaint. Key presses on the cells go through the event filter, which turns arrows into focus
 * moves. The panel paints the focus rings, so a button's focus change has to repaint the panel.
 */
#include "KivoVeskApp/Canvas/EmojiPickerView.h"

#include "KivoDesign/KivoPaint.h"
#include "KivoDesign/KivoTextField.h"
#include "KivoVeskApp/Canvas/EmojiPickerButton.h"
#include "KivoVeskApp/Canvas/VeskCharacterPalette.h"
#include "Platform/Localization.h"
#include "PlissaCore/PlissaChrome.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

namespace kivo {

namespace {

QString emojiPickerWord(const char* english)
{
    return QString::fromStdString(localized("KivoVeskApp", english));
}

// Takes whole code points, not UTF-16 units: 0x1F44D becomes a surrogate pair, so the string has
// size 2. A list of two, such as { 0x26A0, 0xFE0F }, is still one emoji for one cell.
QString fromCodePoints(std::initializer_list<char32_t> codePoints)
{
    return QString::fromUcs4(codePoints.begin(), qsizetype(codePoints.size()));
}

// A text button drawn as a link: accent-coloured, underlined under the pointer.
class LinkButton final : public QAbstractButton {
public:
    LinkButton(const QString& title, QWidget* parent) : QAbstractButton(parent)
    {
        setText(title);
        setFont(KivoPaint::systemFont(13, QFont::Normal));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Makes Qt repaint the link when the pointer enters or leaves; the underline depends on
        // underMouse() and would otherwise go stale.
        setAttribute(Qt::WA_Hover);
        // With a fixed policy the layout gives exactly sizeHint(), so that size has to hold the
        // whole title.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        QFontMetrics metrics(font());
        return { metrics.horizontalAdvance(text()) + 4, metrics.height() + 4 };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The underline goes on a copy, because setting it on the widget's own font inside a paint
        // would ask for another update.
        QFont f = font();
        f.setUnderline(underMouse() || hasFocus());
        painter.setFont(f);
        QColor color = PlissaChrome::accent().color();
        if (isDown())
            color = KivoPaint::withOpacity(color, 0.7);
        painter.setPen(color);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        // Return and Enter click the link and stop here, so they do not travel on to the parent.
        // Other keys, Space among them, keep the base class's handling.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
};

}

const std::array<QString, 40>& EmojiPickerView::emojis()
{
    // Built on the first call and shared afterwards. The position in the list decides the cell: 40
    // entries in 8 columns fill 5 rows. Fewer entries would still compile and leave empty strings
    // at the end, so change the array size together with the list.
    static const std::array<QString, 40> list {
        fromCodePoints({ 0x1F44D }), fromCodePoints({ 0x1F44E }), fromCodePoints({ 0x2705 }),
        fromCodePoints({ 0x274C }), fromCodePoints({ 0x26A0, 0xFE0F }), fromCodePoints({ 0x2753 }),
        fromCodePoints({ 0x2757 }), fromCodePoints({ 0x1F449 }), fromCodePoints({ 0x1F448 }),
        fromCodePoints({ 0x1F446 }), fromCodePoints({ 0x1F447 }), fromCodePoints({ 0x1F525 }),
        fromCodePoints({ 0x1F4A1 }), fromCodePoints({ 0x1F3AF }), fromCodePoints({ 0x2B50, 0xFE0F }),
        fromCodePoints({ 0x1F600 }), fromCodePoints({ 0x1F602 }), fromCodePoints({ 0x1F60D }),
        fromCodePoints({ 0x1F914 }), fromCodePoints({ 0x1F62E }), fromCodePoints({ 0x1F622 }),
        fromCodePoints({ 0x1F621 }), fromCodePoints({ 0x1F64F }), fromCodePoints({ 0x1F44F }),
        fromCodePoints({ 0x1F4AF }), fromCodePoints({ 0x1F680 }), fromCodePoints({ 0x1F389 }),
        fromCodePoints({ 0x2764, 0xFE0F }), fromCodePoints({ 0x1F440 }), fromCodePoints({ 0x1F4CC }),
        fromCodePoints({ 0x1F512 }), fromCodePoints({ 0x1F4AC }), fromCodePoints({ 0x1F4DD }),
        fromCodePoints({ 0x1F41B }), fromCodePoints({ 0x1F6E0, 0xFE0F }), fromCodePoints({ 0x23F1, 0xFE0F }),
        fromCodePoints({ 0x1F4F8 }), fromCodePoints({ 0x1F50D }), fromCodePoints({ 0x2795 }),
        fromCodePoints({ 0x2796 }),
    };
    return list;
}

EmojiPickerView::EmojiPickerView(Choose choose, QWidget* parent)
    : QWidget(parent)
    , m_choose(std::move(choose))
{
    setFixedWidth(pickerWidth);
    setAttribute(Qt::WA_StyledBackground, false);
    setAutoFillBackground(false);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(12);
    // Keeps the panel at its layout's size hint, so it grows by itself when the custom row is
    // shown.
    stack->setSizeConstraint(QLayout::SetFixedSize);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(cellSpacing);
    grid->setVerticalSpacing(cellSpacing);
    grid->setContentsMargins(0, 0, 0, 0);
    const auto& list = emojis();
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto* button = new EmojiPickerButton(EmojiPickerButton::Kind::emoji, list[i], this);
        button->setAccessibleName(list[i]);
        // The filter sees a cell's key presses before the button does.
        button->installEventFilter(this);
        const QString emoji = list[i];
        connect(button, &QAbstractButton::clicked, this, [this, emoji] {
            if (m_choose)
                m_choose(emoji);
        });
        // QWidget::update has several overloads; the empty qOverload picks the one without
        // arguments, which repaints the whole panel with its rings.
        connect(button, &EmojiPickerButton::focusChanged, this, qOverload<>(&QWidget::update));
        // Index 10 lands in row 1, column 2. moveCellFocus() reverses this arithmetic, so
        // `m_cells` has to stay in the same order as the grid.
        grid->addWidget(button, int(i) / columns, int(i) % columns);
        m_cells.push_back(button);
    }
    stack->addLayout(grid);

    // Field and button share one container so that they appear together; while it is hidden the
    // layout reserves no space for it.
    m_customRow = new QWidget(this);
    auto* custom = new QVBoxLayout(m_customRow);
    custom->setContentsMargins(0, 0, 0, 0);
    custom->setSpacing(8);
    m_field = new KivoTextField(m_customRow);
    m_field->lineEdit()->setPlaceholderText(emojiPickerWord("Custom emoji"));
    m_field->lineEdit()->setAccessibleName(emojiPickerWord("Custom emoji"));
    // The width left between the margins: 308 - 2 * 12 = 284.
    m_field->setFixedWidth(pickerWidth - 2 * padding);
    m_place = new EmojiPickerButton(EmojiPickerButton::Kind::caption, emojiPickerWord("Place emoji"), m_customRow);
    // Matches the empty field at the start; textChanged fires only on a later change.
    m_place->setEnabled(false);
    connect(m_place, &EmojiPickerButton::focusChanged, this, qOverload<>(&QWidget::update));
    custom->addWidget(m_field, 0, Qt::AlignHCenter);
    custom->addWidget(m_place, 0, Qt::AlignHCenter);
    // textChanged also reports text set by code, so an emoji inserted by the palette enables the
    // button just as typing does.
    connect(m_field->lineEdit(), &QLineEdit::textChanged, this,
        [this](const QString& text) { m_place->setEnabled(!text.isEmpty()); });
    // Return can arrive while the field is empty and the button disabled, which is why
    // placeCustom() tests the text itself.
    connect(m_field->lineEdit(), &QLineEdit::returnPressed, this, &EmojiPickerView::placeCustom);
    connect(m_place, &QAbstractButton::clicked, this, &EmojiPickerView::placeCustom);
    m_customRow->setVisible(false);
    stack->addWidget(m_customRow, 0, Qt::AlignHCenter);

    m_more = new LinkButton(emojiPickerWord("More…"), this);
    connect(m_more, &QAbstractButton::clicked, this, &EmojiPickerView::showCustom);
    stack->addWidget(m_more, 0, Qt::AlignHCenter);

    // Installed as the default, so showCustom() has an opener unless the setter replaces it, even
    // with an empty function.
    m_openCharacterPalette = [this](QLineEdit& field) { openDefaultPalette(field); };
}

EmojiPickerView::~EmojiPickerView() = default;

QString EmojiPickerView::customEmoji() const
{
    return m_field->lineEdit()->text();
}

bool EmojiPickerView::customFocused() const
{
    // Asks the window, not the application, for its focus widget, so the answer stays true while
    // the window is inactive.
    return m_showsCustom && window()->focusWidget() == m_field->lineEdit();
}

QLineEdit* EmojiPickerView::customField() const
{
    return m_field->lineEdit();
}

QAbstractButton* EmojiPickerView::placeButton() const
{
    return m_place;
}

void EmojiPickerView::placeCustom()
{
    // Whatever the field holds goes on as typed: several emoji, letters or
    // spaces are the user's choice.
    const QString text = customEmoji();
    if (!text.isEmpty() && m_choose)
        m_choose(text);
}

void EmojiPickerView::showCustom()
{
    m_showsCustom = true;
    // Has to come before setFocus(), because a hidden widget cannot take the focus at once. A
    // second press of the link finds the row already shown and just focuses the field and opens
    // the palette again.
    m_customRow->setVisible(true);
    m_field->lineEdit()->setFocus(Qt::OtherFocusReason);
    QPointer<EmojiPickerView> self(this);
    // The picker may be destroyed before the timer fires; then nothing is called.
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_openCharacterPalette)
            self->m_openCharacterPalette(*self->m_field->lineEdit());
    });
}

void EmojiPickerView::openDefaultPalette(QLineEdit& field)
{
    // The callback may run after the field is gone; the guarded pointer is null by then and the
    // emoji is dropped. Otherwise insert() puts it at the cursor, replacing selected text and
    // keeping the rest.
    QPointer<QLineEdit> target(&field);
    auto* palette = VeskCharacterPalette::popUp(&field, [target](const QString& emoji) {
        if (target)
            target->insert(emoji);
    });
    (void)palette;
}

void EmojiPickerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Filled before the rings, which it would otherwise paint over.
    painter.fillRect(rect(), PlissaChrome::surface().color());
    for (EmojiPickerButton* button : m_cells)
        paintChromeFocusRing(painter, *button, *this);
    paintChromeFocusRing(painter, *m_place, *this);
}

void EmojiPickerView::changeEvent(QEvent* event)
{
    // Colours are read from the theme at paint time, so a repaint is enough to pick up the new
    // ones.
    if (KivoPaint::isAppearanceChange(event))
        update();
    QWidget::changeEvent(event);
}

bool EmojiPickerView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto found = std::find(m_cells.begin(), m_cells.end(), watched);
        if (found != m_cells.end() && key->modifiers() == Qt::NoModifier) {
            const int index = int(found - m_cells.begin());
            switch (key->key()) {
            // Each arrow is consumed even when the focus cannot move, so the button never handles
            // it and its own arrow navigation cannot jump elsewhere.
            case Qt::Key_Left: moveCellFocus(index, -1, 0); return true;
            case Qt::Key_Right: moveCellFocus(index, 1, 0); return true;
            case Qt::Key_Up: moveCellFocus(index, 0, -1); return true;
            case Qt::Key_Down: moveCellFocus(index, 0, 1); return true;
            default: break;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Moves the focus by one cell and stops at the edges without wrapping. From index 10 up goes to 2;
// from 7 right would be column 8, so nothing happens; from 33 down would be index 41, past the 40
// cells, and is refused too.
void EmojiPickerView::moveCellFocus(int from, int dx, int dy)
{
    const int count = int(m_cells.size());
    const int row = from / columns + dy;
    const int column = from % columns + dx;
    if (column < 0 || column >= columns || row < 0 || row * columns + column >= count)
        return;
    m_cells[std::size_t(row * columns + column)]->setFocus(Qt::TabFocusReason);
}

}
