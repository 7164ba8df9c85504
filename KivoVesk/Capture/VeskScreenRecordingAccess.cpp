#include "KivoVesk/Capture/VeskScreenRecordingAccess.h"

#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Capture/X11CaptureService.h"

#include <QtCore/QSize>

#include <unistd.h>

namespace kivo {

namespace {

// The X server cannot take the grant back from a connected client, so once the
// display has opened the answer stands; a display that did not open is asked again.
bool displayOpensOnce()
{
    static std::atomic<bool> opened { false };
    if (opened.load())
        return true;
    const bool opens = X11CaptureService::displayOpens();
    if (opens)
        opened.store(true);
    return opens;
}

}

VeskScreenRecordingAccess::VeskScreenRecordingAccess(Check preflight, Check liveGrant, Probe probe)
    : m_cgPreflight(std::move(preflight))
    , m_liveGrant(std::move(liveGrant))
    , m_probe(std::move(probe))
{
}

VeskScreenRecordingAccess& VeskScreenRecordingAccess::shared()
{
    static VeskScreenRecordingAccess instance(&displayOpensOnce, &VeskScreenRecordingAccess::hasLiveGrant,
        &VeskScreenRecordingAccess::probeCapture);
    return instance;
}

bool VeskScreenRecordingAccess::preflight() const
{
    if (m_cgPreflight())
        return true;
    return m_verifiedLiveGrant.load() && m_liveGrant();
}

VeskScreenRecordingAccess::Status VeskScreenRecordingAccess::check()
{
    if (m_cgPreflight())
        return Status::granted;
    if (!m_liveGrant()) {
        m_verifiedLiveGrant = false;
        return Status::missing;
    }
    try {
        m_probe();
    } catch (...) {
        m_verifiedLiveGrant = false;
        return Status::restartRequired;
    }
    const bool evidence = m_liveGrant();
    m_verifiedLiveGrant = evidence;
    return evidence ? Status::granted : Status::missing;
}

bool VeskScreenRecordingAccess::hasLiveGrant()
{
    // Evidence: a window of another process with a non-empty title is listed.
    try {
        X11CaptureService service;
        const std::int32_t own = static_cast<std::int32_t>(::getpid());
        for (const ShareableWindow& window : service.shareableContent().windows) {
            if (!window.owner || !window.owner->processID || *window.owner->processID == own)
                continue;
            if (!window.title.empty())
                return true;
        }
    } catch (...) {
    }
    return false;
}

void VeskScreenRecordingAccess::probeCapture()
{
    X11CaptureService service;
    const ShareableContent content = service.shareableContent();
    if (content.displays.empty())
        throw CaptureError::noContent();
    service.captureDisplay(content.displays.front(), QSize(1, 1), { static_cast<std::int32_t>(::getpid()) });
}

}
