#include "KivoVeskApp/Editor/VeskNumericField.h"

#include "KivoVeskApp/Editor/VeskBarText.h"

#include <QtCore/QCoreApplication>

namespace kivo {

VeskNumericField::VeskNumericField(double lower, double upper, VeskNumericFieldState::Commit commit,
    const QString& label, QWidget* parent)
    : QLineEdit(parent)
    , m_state(lower, upper, std::move(commit))
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setFont(barFont(12, QFont::Normal));
    setFixedWidth(48);
    setFixedHeight(26);
    setTextMargins(0, 0, 0, 0);
    // Palette roles, so the field follows the editor into dark mode.
    setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid palette(mid); border-radius: 6px;"
                                 " padding: 0 1px; background: palette(base); }"
                                 " QLineEdit:focus { border: 1px solid palette(highlight); }"));
    setAccessibleName(label);
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) { m_state.setText(text); });
    connect(this, &QLineEdit::returnPressed, this, [this] {
        m_state.setText(text());
        m_state.submit();
        showState();
    });
}

void VeskNumericField::setValue(std::optional<double> value, bool mixed)
{
    m_state.setValue(value, mixed);
    setPlaceholderText(mixed ? QCoreApplication::translate("VeskNumericField", "Mixed") : QString());
    if (!m_state.focused())
        showState();
}

void VeskNumericField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    m_state.setFocused(true);
}

void VeskNumericField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    m_state.setFocused(false);
    // Whatever was typed and not submitted goes.
    m_state.showValue();
    showState();
}

void VeskNumericField::showState()
{
    if (text() != m_state.text())
        setText(m_state.text());
}

}
