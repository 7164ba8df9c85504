#include "KivoVeskApp/Editor/VeskNumericField.h"

#include "KivoVeskApp/Editor/VeskBarText.h"
#include "KivoVeskApp/EditorModel/VeskEditorText.h"

#include <QtGui/QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace kivo {

VeskNumericField::VeskNumericField(double lower, double upper, VeskNumericFieldState::Commit commit,
    const QString& label, QWidget* parent)
    : QLineEdit(parent)
    , m_state(lower, upper, std::move(commit))
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setFont(barFont(12, QFont::Normal));
    // 48 wide, or wider where the font's digits need it: four digits, a point
    // and a digit (a crop 1491.7 wide) always show whole, never scrolled. The
    // room around the text: the 1-pixel border and padding of the style sheet
    // on each side, the line edit's own 2-pixel margins and the cursor.
    const int chrome = 2 * 1 + 2 * 1 + 2 * 2 + 1;
    const double digits = QFontMetricsF(font()).horizontalAdvance(QStringLiteral("0000.0"));
    setFixedWidth(std::max(48, int(std::ceil(digits)) + chrome));
    setFixedHeight(26);
    setTextMargins(0, 0, 0, 0);
    followSurroundings();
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
    setPlaceholderText(mixed ? editorText("Mixed") : QString());
    if (!m_state.focused())
        showState();
}

void VeskNumericField::followSurroundings()
{
    // A style sheet fixes the palette it was polished with, and a field set up
    // before its window turned dark would stay light: the colours are taken
    // from the surroundings each time the field shows.
    const QPalette from = parentWidget() ? parentWidget()->palette() : palette();
    const QString sheet = QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 6px; padding: 0 1px;"
                                         " background: %2; color: %3; }"
                                         " QLineEdit:focus { border: 1px solid %4; }")
                              .arg(from.color(QPalette::Mid).name(QColor::HexArgb),
                                  from.color(QPalette::Base).name(QColor::HexArgb),
                                  from.color(QPalette::Text).name(QColor::HexArgb),
                                  from.color(QPalette::Highlight).name(QColor::HexArgb));
    if (sheet != styleSheet())
        setStyleSheet(sheet);
}

void VeskNumericField::showEvent(QShowEvent* event)
{
    followSurroundings();
    QLineEdit::showEvent(event);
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
