#pragma once

#include <QtCore/QString>

#include <functional>
#include <optional>

namespace kivo {

// The rules of the bars' small number box, without the widget: it shows the
// value (or nothing when absent or mixed), hands a typed number to its owner
// only on submit, clamped to its range, and drops unsubmitted text when focus
// leaves. The owner's commit answers the value now in force, or none.
class VeskNumericFieldState {
public:
    using Commit = std::function<std::optional<double>(double)>;

    VeskNumericFieldState(double lower, double upper, Commit commit);

    // One fraction digit at most, a dot whatever the locale, no grouping.
    static QString format(double value);
    // The C number grammar over the whole trimmed text; finite results only,
    // clamped to [lower, upper].
    static std::optional<double> parse(const QString& text, double lower, double upper);

    const QString& text() const { return m_text; }
    std::optional<double> value() const { return m_value; }
    bool mixed() const { return m_mixed; }
    bool focused() const { return m_focused; }
    double lower() const { return m_lower; }
    double upper() const { return m_upper; }

    // The user typing.
    void setText(QString text) { m_text = std::move(text); }
    // The owner's value and mixed state; shown at once unless focused.
    void setValue(std::optional<double> value, bool mixed);
    void setRange(double lower, double upper);
    // Losing focus shows the value again, dropping what was typed.
    void setFocused(bool focused);
    void submit();
    void showValue();

private:
    double m_lower;
    double m_upper;
    Commit m_commit;
    std::optional<double> m_value;
    bool m_mixed = false;
    bool m_focused = false;
    QString m_text;
};

}
