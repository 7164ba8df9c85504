#pragma once

#include "KivoVesk/Capture/CapturableWindow.h"
#include "KivoVesk/Capture/WindowCapture.h"
#include "KivoVesk/Capture/WindowCaptureDescriptor.h"
#include "Platform/CancellationToken.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kivo {

// Whether window mode offers a window: not our own, on screen, visible, big enough,
// on a normal layer, not a desktop element, not a menu-bar item, not a full-screen overlay.
bool windowQualifies(const WindowCaptureDescriptor& descriptor, std::int32_t ownProcessID,
    const std::vector<WindowCaptureDisplay>& displays);

// The windows that qualify, in the order of the descriptors.
std::vector<CapturableWindow> qualifyingWindows(const std::vector<WindowCaptureDescriptor>& descriptors,
    std::int32_t ownProcessID, const std::vector<WindowCaptureDisplay>& displays);

using WindowCaptureFunction = std::function<WindowCapture(std::uint32_t windowID)>;

// Preview captures of the small windows off the normal layer (at most 12, at most 3
// running at once). A lost permission, a cancelled capture or a cancellation of the
// token fails the whole operation; any other failure only costs that preview.
std::map<std::uint32_t, WindowCapture> capturePreviews(const std::vector<CapturableWindow>& windows,
    const WindowCaptureFunction& capture, const CancellationToken& cancellation = {});

}
