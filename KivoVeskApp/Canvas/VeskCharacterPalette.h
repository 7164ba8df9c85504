#pragma once

#include "KivoVeskApp/Canvas/VeskEmojiCatalog.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;

namespace kivo {

class EmojiPickerButton;
class KivoTextField;

// The character palette of this desktop: every emoji of the Unicode data by
// group, with a search over their names, typing the chosen one into the field
// it was opened for. It stays open while the user picks several, like a
// system palette; Escape or a click elsewhere closes it.
//
// Main thread only.
class VeskCharacterPalette : public QWidget {
    Q_OBJECT
public:
    using Insert = std::function<void(const QString&)>;

    static constexpr int columns = 9;
    static constexpr int cellSize = 36;

    VeskCharacterPalette(const VeskEmojiCatalog& catalog, Insert insert, QWidget* parent = nullptr);
    ~VeskCharacterPalette() override;

    // A palette of the shared catalog in its own pop-up window under
    // `anchor`, deleted when it closes.
    static VeskCharacterPalette* popUp(QWidget* anchor, Insert insert);

    // The group shown while the search is empty.
    int group() const { return m_group; }
    void setGroup(int group);
    QString query() const;
    void setQuery(const QString& query);
    // The emoji shown now, in order.
    const std::vector<const VeskEmojiCatalog::Entry*>& shown() const { return m_shown; }
    // Types the shown emoji at that index into the target.
    void choose(int index);

    QLineEdit* searchField() const;
    EmojiPickerButton* groupButton(int group) const { return m_groupButtons.at(std::size_t(group)); }
    // The grid's widget (inside a scroll area) and an index's cell rectangle in it.
    QWidget* grid() const { return m_grid; }
    QRect cellRect(int index) const;
    // The name line under the grid: the emoji under the pointer, or the group.
    QString caption() const;
    // The cell under the pointer (-1: none): highlighted in the grid and named in the caption.
    int hovered() const { return m_hovered; }
    void setHovered(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    void updateCaption();

    const VeskEmojiCatalog& m_catalog;
    Insert m_insert;
    int m_group = 0;
    int m_hovered = -1;
    std::vector<const VeskEmojiCatalog::Entry*> m_shown;
    KivoTextField* m_search = nullptr;
    std::vector<EmojiPickerButton*> m_groupButtons;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_grid = nullptr;
    QLabel* m_caption = nullptr;
};

}
