/*
 * Compares pictures of the display's strips at two moments: just before the veil goes, to find
 * where a bar came up, and then on a repeating timer until those strips change again. The list
 * from the first step feeds the second, so raisedForVeil has to run while the veil is still up.
 * The wait answers once and stops its timer as it does.
 */
#include "KivoVeskApp/Recording/DesktopBarReturnWait.h"

#include "KivoVeskApp/Recording/DesktopBarStrips.h"
#include "KivoVeskApp/Recording/RecordingAppLog.h"
#include "Platform/Log.h"

#include <algorithm>
#include <string>

namespace kivo {

namespace {

// About the compositor's frame: looking more often finds the same picture.
constexpr std::chrono::milliseconds barLookEvery { 15 };

}

std::vector<DesktopBarReturnWait::RaisedBar> DesktopBarReturnWait::raisedForVeil(
    const std::vector<Strip>& strips, const VeilPlacementProbe::Pictures& pictures)
{
    std::vector<RaisedBar> raised;
    if (!pictures)
        return raised;
    for (const Strip& strip : strips) {
        QImage now = pictures(strip.part);
        if (DesktopBarStrips::differ(strip.still, now))
            raised.push_back({ strip.part, std::move(now) });
    }
    return raised;
}

// An empty `raised` is answered at the first look, as no strip is left to wait for.
DesktopBarReturnWait::DesktopBarReturnWait(Clock& clock, std::vector<RaisedBar> raised, VeilPlacementProbe::Pictures pictures,
    std::function<void()> gone, Clock::Duration limit)
    : m_raised(std::move(raised))
    , m_pictures(std::move(pictures))
    , m_gone(std::move(gone))
    , m_clock(&clock)
    , m_start(clock.now())
    , m_deadline(m_start + limit)
    , m_timer(clock.scheduleRepeating(barLookEvery, [this] { look(); }))
{
}

void DesktopBarReturnWait::look()
{
    const auto now = m_clock->now();
    // A strip with no picture (the share ended) is no longer waited for: the
    // recorder tells the user.
    const bool gone = std::all_of(m_raised.begin(), m_raised.end(), [&](const RaisedBar& bar) {
        const QImage newest = m_pictures(bar.part);
        // The null test is needed because differ calls a missing picture unchanged, which would
        // hold the wait to its limit.
        return newest.isNull() || DesktopBarStrips::differ(bar.asTheVeilWent, newest);
    });
    if (!gone && now < m_deadline)
        return;
    m_timer.cancel();
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_start).count();
    recordingAppLog().info(gone ? "The desktop's bar that came up for the veil went " + std::to_string(waited) + " ms after it"
                                : "The desktop's bar that came up for the veil was still there " + std::to_string(waited) + " ms after it");
    // Moved into a local first, so that the function outlives the members if the answer drops this
    // wait.
    if (auto answer = std::exchange(m_gone, nullptr))
        answer();
}

}
