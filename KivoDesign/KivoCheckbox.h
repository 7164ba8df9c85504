#pragma once

#include <QAbstractButton>

namespace kivo {

class PlissaColor;

// How the check box looks on and off.
struct KivoCheckboxAppearance {
    static constexpr double boxSize = 15;
    static constexpr double boxCornerRadius = 4;
    static constexpr double spacing = 7;
    static constexpr double minimumHeight = 24;
    static constexpr double labelFontSize = 13;
    static constexpr double checkMarkSize = 11;
    const PlissaColor* fillColor = nullptr;
    const PlissaColor* borderColor = nullptr;
    bool showsCheckMark = false;

    static KivoCheckboxAppearance make(bool on);
};

// A toggle drawn as a small check box before its label. The whole row,
// gaps included, flips it on a click; Space flips it from the keyboard.
// Assistive tools read "On" or "Off" in the current language.
class KivoCheckbox : public QAbstractButton {
    Q_OBJECT
public:
    explicit KivoCheckbox(const QString& label, QWidget* parent = nullptr);

    // The accessibility value for the current state.
    QString accessibilityValue() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool m_keyboardFocus = false;
};

}
