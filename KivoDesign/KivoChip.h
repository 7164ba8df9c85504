#pragma once

#include <QAbstractButton>
#include <QFont>

#include <functional>

namespace kivo {

class PlissaColor;

// How a chip looks, selected or not. A null border means clear.
struct KivoChipAppearance {
    static constexpr double fontSize = 12;
    static constexpr double horizontalPadding = 8;
    static constexpr double verticalPadding = 4;
    QFont::Weight fontWeight = QFont::Normal;
    const PlissaColor* textColor = nullptr;
    const PlissaColor* fillColor = nullptr;
    const PlissaColor* borderColor = nullptr;
    double borderOpacity = 0;

    static KivoChipAppearance make(bool selected);
};

// A pill-shaped button that shows the selected state its caller gives it.
// Clicking runs the action; only the caller changes the selected flag.
class KivoChip : public QAbstractButton {
    Q_OBJECT
public:
    KivoChip(const QString& title, bool selected, std::function<void()> action, QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool m_selected;
    std::function<void()> m_action;
    bool m_keyboardFocus = false;
};

}
