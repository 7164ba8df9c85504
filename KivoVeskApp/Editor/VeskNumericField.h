#pragma once

#include "KivoVeskApp/Editor/VeskNumericFieldState.h"

#include <QtWidgets/QLineEdit>

namespace kivo {

// The bars' small right-aligned number box over VeskNumericFieldState: a
// number reaches the owner only on Return, clamped; leaving the field drops
// what was typed.
class VeskNumericField : public QLineEdit {
    Q_OBJECT
public:
    VeskNumericField(double lower, double upper, VeskNumericFieldState::Commit commit, const QString& label,
        QWidget* parent = nullptr);

    void setValue(std::optional<double> value, bool mixed);
    void setRange(double lower, double upper) { m_state.setRange(lower, upper); }
    const VeskNumericFieldState& state() const { return m_state; }

protected:
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void showState();
    void followSurroundings();

    VeskNumericFieldState m_state;
};

}
