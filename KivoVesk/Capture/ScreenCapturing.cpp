/*
 * Builds a snapshot by listing the windows once and capturing previews from that same list, each
 * through captureWindow.
 */
#include "KivoVesk/Capture/ScreenCapturing.h"

#include "KivoVesk/Capture/WindowQualification.h"

namespace kivo {

WindowCaptureSnapshot ScreenCapturing::windowSnapshot()
{
    WindowCaptureSnapshot snapshot;
    snapshot.windows = windows();
    snapshot.previews = capturePreviews(snapshot.windows, [this](std::uint32_t id) { return captureWindow(id); });
    return snapshot;
}

}
