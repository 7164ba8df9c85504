/*
 * Keeps the shown text apart from the owner's last value. Typing changes only the text; submit
 * parses it and hands the number to the commit callback, whose answer becomes the new text. The
 * stored value changes only through setValue, and is what returns when the text does not parse or
 * focus is lost.
 */
#include "KivoVeskApp/Editor/VeskNumericFieldState.h"

#include <cmath>
#include <locale>
#include <sstream>

namespace kivo {

VeskNumericFieldState::VeskNumericFieldState(double lower, double upper, Commit commit)
    : m_lower(lower)
    , m_upper(std::max(lower, upper))
    , m_commit(std::move(commit))
{
}

QString VeskNumericFieldState::format(double value)
{
    // 12.04 becomes "12.0" and then "12"; -0.04 becomes "-0.0", then "-0", and ends as "0".
    QString text = QString::number(value, 'f', 1);
    if (text.endsWith(QStringLiteral(".0")))
        text.chop(2);
    if (text == QStringLiteral("-0"))
        text = QStringLiteral("0");
    return text;
}

std::optional<double> VeskNumericFieldState::parse(const QString& text, double lower, double upper)
{
    const std::string trimmed = text.trimmed().toStdString();
    if (trimmed.empty())
        return std::nullopt;
    // The classic locale, whatever the process's: a comma never reads as a
    // decimal separator.
    std::istringstream stream(trimmed);
    stream.imbue(std::locale::classic());
    double number = 0;
    stream >> number;
    // Reading must reach the end of the text, so "12px" is rejected instead of passing as 12.
    if (stream.fail() || !stream.eof())
        return std::nullopt;
    if (!std::isfinite(number))
        return std::nullopt;
    if (number <= lower)
        return lower;
    if (number > upper)
        return upper;
    return number;
}

void VeskNumericFieldState::setValue(std::optional<double> value, bool mixed)
{
    m_value = value;
    m_mixed = mixed;
    if (!m_focused)
        showValue();
}

void VeskNumericFieldState::setRange(double lower, double upper)
{
    // An upper bound below the lower one collapses the range: 10 and 5 give 10 to 10.
    m_lower = lower;
    m_upper = std::max(lower, upper);
}

void VeskNumericFieldState::setFocused(bool focused)
{
    const bool lost = m_focused && !focused;
    m_focused = focused;
    if (lost)
        showValue();
}

void VeskNumericFieldState::submit()
{
    if (const auto number = parse(m_text, m_lower, m_upper)) {
        // Without a callback, or when it answers none, the text is cleared.
        const auto applied = m_commit ? m_commit(*number) : std::nullopt;
        m_text = applied ? format(*applied) : QString();
        return;
    }
    showValue();
}

void VeskNumericFieldState::showValue()
{
    m_text = m_value && !m_mixed ? format(*m_value) : QString();
}

}
