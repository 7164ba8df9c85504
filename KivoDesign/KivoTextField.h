#pragma once

#include <QWidget>

class QLineEdit;

namespace kivo {

class PlissaColor;

// How a compact text field looks, focused or not. The focus ring is a
// 3-point band just outside the field's edge; a null colour means clear.
struct KivoTextFieldStyle {
    static constexpr double fontSize = 13;
    static constexpr double horizontalPadding = 8;
    static constexpr double height = 26;
    static constexpr double cornerRadius = 7;
    static constexpr double ringCornerRadius = 9;
    static constexpr double ringOutset = 1.5; // the ring's centre line, outside the field
    static constexpr double ringWidth = 3;
    const PlissaColor* borderColor = nullptr;
    const PlissaColor* ringColor = nullptr;
    double ringOpacity = 0;

    static KivoTextFieldStyle make(bool focused);
};

// A plain single-line text field on a surface-coloured rounded rectangle
// with a border and, while it has keyboard focus, a faint ring around it.
// The widget leaves room for the ring on every side, so it is 32 high.
class KivoTextField : public QWidget {
    Q_OBJECT
public:
    explicit KivoTextField(QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return m_edit; }
    bool isFocused() const { return m_focused; }
    // The field's own rectangle inside the widget, without the ring band.
    QRectF fieldRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QLineEdit* m_edit;
    bool m_focused = false;
};

}
