/*
 * Keeps the latest hint and readiness of each part and emits a signal only when the combined
 * result differs from the one before the change.
 */
#include "KivoInteraction/ToolSheet/ToolSheetReport.h"

namespace kivo {

void ToolSheetReport::setHint(int part, const QString& hint)
{
    const QString before = this->hint();
    m_hints[part] = hint;
    if (this->hint() != before)
        emit hintChanged(this->hint());
}

void ToolSheetReport::setEnabled(int part, bool enabled)
{
    const bool before = isEnabled();
    m_enabled[part] = enabled;
    if (isEnabled() != before)
        emit enabledChanged(isEnabled());
}

QString ToolSheetReport::hint() const
{
    // The map iterates by ascending part number: with hints 1 "a" and 3 "b" the result is "b", and
    // emptying 3 brings "a" back.
    QString last;
    for (const auto& [part, hint] : m_hints) {
        if (!hint.isEmpty())
            last = hint;
    }
    return last;
}

bool ToolSheetReport::isEnabled() const
{
    for (const auto& [part, enabled] : m_enabled) {
        if (!enabled)
            return false;
    }
    return true;
}

}
