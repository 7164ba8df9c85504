#pragma once

#include "KivoVeskApp/Recording/VeilPlacementProbe.h"
#include "Platform/Clock.h"

#include <QtCore/QRectF>
#include <QtGui/QImage>

#include <chrono>
#include <functional>
#include <vector>

namespace kivo {

// After the veil went, waits until the desktop's bar that came up over a
// full-screen window for the veil has gone from the shared screen's pictures
// (see DesktopBarStrips), so that the movie's first picture is taken without
// it; at most `limit`. Main thread.
class DesktopBarReturnWait {
public:
    struct Strip {
        QRectF part; // fractions of the display
        QImage still; // before any window of ours was up
    };
    struct RaisedBar {
        QRectF part;
        QImage asTheVeilWent;
    };

    // The strips whose newest picture, read just before the veil goes, is
    // not what the still showed there: a bar came up for the veil.
    static std::vector<RaisedBar> raisedForVeil(const std::vector<Strip>& strips, const VeilPlacementProbe::Pictures& pictures);

    // Answers `gone` from the clock's timer once every strip's newest
    // picture differs from what it showed as the veil went, or the limit
    // passed. Dropping the wait drops the answer.
    DesktopBarReturnWait(Clock& clock, std::vector<RaisedBar> raised, VeilPlacementProbe::Pictures pictures, std::function<void()> gone,
        Clock::Duration limit = std::chrono::seconds(1));
    DesktopBarReturnWait(const DesktopBarReturnWait&) = delete;
    DesktopBarReturnWait& operator=(const DesktopBarReturnWait&) = delete;

private:
    void look();

    std::vector<RaisedBar> m_raised;
    VeilPlacementProbe::Pictures m_pictures;
    std::function<void()> m_gone;
    Clock* m_clock;
    Clock::Instant m_start;
    Clock::Instant m_deadline;
    TimerHandle m_timer;
};

}
