#pragma once

#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <vector>

class QAbstractButton;
class QLineEdit;

namespace kivo {

class EmojiPickerButton;
class KivoTextField;

// The small panel the emoji tool's emoji is chosen from: a fixed grid of 40
// common emoji and, on request ("More…"), a field for any other emoji, typed
// or taken from the character palette. The picker only reports the chosen
// text through `choose`; whoever presents it decides what choosing does (the
// toolbar sets the model's emoji, switches to the emoji tool and closes it).
//
// 308 points wide: eight 32-point columns 4 apart inside a 12-point margin.
// Arrow keys move between the cells, Space or Return presses one.
//
// Main thread only.
class EmojiPickerView : public QWidget {
    Q_OBJECT
public:
    using Choose = std::function<void(const QString&)>;
    // Opens the character palette for a field; the palette types into it.
    using OpenCharacterPalette = std::function<void(QLineEdit& field)>;

    static constexpr int columns = 8;
    static constexpr int cellSize = 32;
    static constexpr int cellSpacing = 4;
    static constexpr int padding = 12;
    static constexpr int pickerWidth = columns * cellSize + (columns - 1) * cellSpacing + 2 * padding;

    // The grid, row by row; variation selectors exactly where they belong.
    static const std::array<QString, 40>& emojis();

    explicit EmojiPickerView(Choose choose, QWidget* parent = nullptr);
    ~EmojiPickerView() override;

    bool showsCustom() const { return m_showsCustom; }
    QString customEmoji() const;
    bool customFocused() const;

    // Reports the custom field's text as typed, when it is not empty.
    void placeCustom();
    // Shows and focuses the custom field, then (on the next turn of the event
    // loop, once the focus is set) opens the character palette.
    void showCustom();

    // Replaces the character palette (tests, or a desktop's own picker).
    void setOpenCharacterPalette(OpenCharacterPalette open) { m_openCharacterPalette = std::move(open); }

    // The controls, for tests and for the presenter's focus handling.
    EmojiPickerButton* cell(int index) const { return m_cells.at(std::size_t(index)); }
    QLineEdit* customField() const;
    QWidget* customRow() const { return m_customRow; }
    QAbstractButton* placeButton() const;
    QAbstractButton* moreButton() const { return m_more; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void moveCellFocus(int from, int dx, int dy);
    void openDefaultPalette(QLineEdit& field);

    Choose m_choose;
    OpenCharacterPalette m_openCharacterPalette;
    bool m_showsCustom = false;
    std::vector<EmojiPickerButton*> m_cells;
    QWidget* m_customRow = nullptr;
    KivoTextField* m_field = nullptr;
    EmojiPickerButton* m_place = nullptr;
    QAbstractButton* m_more = nullptr;
};

}
