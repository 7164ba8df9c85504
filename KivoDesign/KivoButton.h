#pragma once

#include "KivoDesign/KivoButtonStyle.h"

#include <QAbstractButton>

namespace kivo {

// A push button dressed in one of the compact styles. The caller gives the
// title and connects clicked(); the style decides fonts, colours, height and
// the pressed and disabled looks. The width follows the title.
class KivoButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Style { primary, secondary };

    KivoButton(Style style, const QString& title, QWidget* parent = nullptr);

    Style style() const { return m_style; }
    KivoButtonAppearance appearance() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    Style m_style;
    bool m_keyboardFocus = false;
};

}
