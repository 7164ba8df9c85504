#include "KivoVesk/Capture/VeskScreenRecordingAccess.h"

#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Capture/X11CaptureService.h"
#include "Platform/DesktopSession.h"
#include "Platform/PortalPermissionStore.h"
#include "Platform/PortalRequest.h"

#include <QtCore/QSize>

#include <memory>

#include <unistd.h>

namespace kivo {

VeskScreenRecordingAccess::VeskScreenRecordingAccess(Check preflight, Check liveGrant, Probe probe)
    : m_cgPreflight(std::move(preflight))
    , m_liveGrant(std::move(liveGrant))
    , m_probe(std::move(probe))
{
}

VeskScreenRecordingAccess::Check VeskScreenRecordingAccess::latchedOnceTrue(Check check)
{
    auto granted = std::make_shared<std::atomic<bool>>(false);
    return [check = std::move(check), granted] {
        if (granted->load())
            return true;
        const bool answer = check();
        if (answer)
            granted->store(true);
        return answer;
    };
}

bool VeskScreenRecordingAccess::waylandScreenshotsAllowed()
{
    // The desktop asks the user itself at the first screenshot; only a
    // refusal on record, or no Screenshot portal at all, says no here.
    if (!PortalRequest::interfaceVersion(QStringLiteral("org.freedesktop.portal.Screenshot")))
        return false;
    return PortalPermissionStore::screenshotPermission() != ScreenshotPermission::refused;
}

VeskScreenRecordingAccess& VeskScreenRecordingAccess::shared()
{
    if (DesktopSession::current().isWayland()) {
        // A Wayland session: the desktop's Screenshot portal grants stills.
        // Latched like the X11 answer, as the engines ask after every image.
        static VeskScreenRecordingAccess wayland(latchedOnceTrue(&VeskScreenRecordingAccess::waylandScreenshotsAllowed),
            &VeskScreenRecordingAccess::waylandScreenshotsAllowed, [] {});
        return wayland;
    }
    // The X server cannot take the grant back from a connected client, so once
    // the display has opened the answer stands; a display that did not open is
    // asked again.
    static VeskScreenRecordingAccess instance(latchedOnceTrue([] { return X11CaptureService::displayOpens(); }),
        &VeskScreenRecordingAccess::hasLiveGrant, &VeskScreenRecordingAccess::probeCapture);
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
        return showsLiveGrant(service.shareableContent().windows, static_cast<std::int32_t>(::getpid()));
    } catch (...) {
    }
    return false;
}

bool VeskScreenRecordingAccess::showsLiveGrant(const std::vector<ShareableWindow>& windows, std::int32_t ownProcess)
{
    for (const ShareableWindow& window : windows) {
        if (!window.owner || !window.owner->processID || *window.owner->processID == ownProcess)
            continue;
        if (!window.title.empty())
            return true;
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
