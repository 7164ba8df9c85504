/*
 * Looks for a veil's marker in the shared screen's pictures on a timer, and moves the veil once
 * the marker is found. The constructor shows the marker and starts the looks; a find, the
 * deadline, the view's end or the probe's own destruction stops them through the same finish.
 */
#include "KivoVeskApp/Recording/VeilPlacementProbe.h"

#include "KivoVeskApp/Recording/RecordingAppLog.h"
#include "KivoVeskApp/Recording/VeilPlacementMarker.h"
#include "KivoVeskApp/Recording/VeskRecordingPanels.h"
#include "Platform/Log.h"

#include <string>

namespace kivo {

namespace {

// A new picture comes at the compositor's next frame; looking more often
// than that finds the same one.
constexpr std::chrono::milliseconds lookEvery { 30 };

}

VeilPlacementProbe::VeilPlacementProbe(VeskRecordingDimView& view, Pictures pictures, std::chrono::milliseconds limit)
    : m_view(&view)
    , m_pictures(std::move(pictures))
    , m_deadline(std::chrono::steady_clock::now() + limit)
{
    // Without a marker the timer never starts, so running() is false from the outset.
    if (!view.showPlacementMarker()) {
        recordingAppLog().info("The veil's place is not read: the desktop left it the whole display, or no veiled room for the marker");
        return;
    }
    m_timer.setInterval(lookEvery);
    connect(&m_timer, &QTimer::timeout, this, &VeilPlacementProbe::look);
    m_timer.start();
}

VeilPlacementProbe::~VeilPlacementProbe()
{
    finish();
}

void VeilPlacementProbe::look()
{
    if (!m_view)
        return finish();
    // With nothing to search yet, this look only checks the deadline, and the next one asks again.
    const std::optional<VeskRecordingDimView::PlacementSearch> search = m_view->placementSearch();
    if (search) {
        // Points become fractions of the display: 480 points from the left of a display 1920 wide
        // is 0.25.
        const QRectF part(search->shown.x() / search->display.width(), search->shown.y() / search->display.height(),
            search->shown.width() / search->display.width(), search->shown.height() / search->display.height());
        const QImage picture = m_pictures(part);
        if (const auto origin = VeilPlacementMarker::findWindowOrigin(picture, search->shown, search->markerInWindow, search->origins)) {
            m_view->placeAt(*origin);
            recordingAppLog().info("The desktop put the veil at " + std::to_string(origin->x()) + "," + std::to_string(origin->y())
                + ", read off the shared screen");
            return finish();
        }
    }
    // Checked after the search, so even a look that comes late has its try.
    if (std::chrono::steady_clock::now() < m_deadline)
        return;
    recordingAppLog().info("The veil's place was not found on the shared screen; its hole stays where the desktop's bars were assumed");
    finish();
}

// May run twice, at the end of the search and again from the destructor; the view may be gone by
// then.
void VeilPlacementProbe::finish()
{
    m_timer.stop();
    if (m_view)
        m_view->hidePlacementMarker();
}

}
