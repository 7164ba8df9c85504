#pragma once

#include "PlissaCore/PlissaSymbol.h"

#include <QWidget>

class QLabel;

namespace kivo {

// A title beside a symbol image. The title is shown exactly as given: no
// string-table lookup, no mnemonics, no rich text.
class PlissaLabel : public QWidget {
    Q_OBJECT
public:
    PlissaLabel(const QString& title, const PlissaSymbol& symbol, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QLabel* iconLabel() const { return m_icon; }

private:
    QLabel* m_icon;
    QLabel* m_title;
};

}
