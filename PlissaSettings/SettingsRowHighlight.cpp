/*
 * Lights a row when the query matches its title and, through a timer on the given clock, puts it
 * out again after the hold.
 */
#include "PlissaSettings/SettingsRowHighlight.h"

#include "PlissaSettings/SettingsSearch.h"

namespace kivo {

SettingsRowHighlight::SettingsRowHighlight(Clock& clock, Observer observer)
    : m_clock(clock)
    , m_observer(std::move(observer))
{
}

void SettingsRowHighlight::run(const std::string& title, const std::string& query)
{
    // A new run cancels the previous one's hold.
    cancel();
    const bool matches = SettingsSearch::matches(title, query);
    set(matches, false);
    if (!matches)
        return;
    m_holding = true;
    m_hold = m_clock.schedule(holdDuration, [this] {
        // Cleared before the observer is told, so holding() is already false when it is called.
        m_holding = false;
        set(false, !m_reduceMotion);
    });
}

void SettingsRowHighlight::set(bool highlighted, bool animated)
{
    m_highlighted = highlighted;
    if (m_observer)
        m_observer(highlighted, animated);
}

}
