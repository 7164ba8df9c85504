#pragma once

#include "KivoVesk/Capture/CaptureService.h"
#include "KivoVesk/Recording/RecordingOptions.h"
#include "KivoVesk/Recording/RecordingTarget.h"

#include <QtCore/QDateTime>
#include <QtCore/QRectF>
#include <QtCore/QSize>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

// What one recording captures and at what size: a display's region (display
// points, origin top left) taken at the display's own pixels, or one window, and
// the movie's even pixel size.
struct RecordingCaptureSetup {
    std::uint32_t displayID = 0;
    std::optional<std::uint32_t> windowID;
    QRectF sourceRect;
    QSize capturePixels;
    QSize moviePixels;
    std::vector<std::int32_t> excludedProcesses;
};

// Throws CaptureError::noContent when the target cannot be recorded: no such
// display or window, a window of our own application, an area off its display.
RecordingCaptureSetup makeRecordingCaptureSetup(const RecordingTarget& target, const RecordingOptions& options,
    const std::string& excludedBundleID, std::int32_t ownProcessID, CaptureService& service);

// The window the desktop's picker chose, taken at the pixels of its stream's
// first frame (`pixelSize`, at `pointPixelScale` pixels per point).
RecordingCaptureSetup makePickedWindowCaptureSetup(QSize pixelSize, double pointPixelScale, const RecordingOptions& options);

// The part of an area (bottom-left-origin screen points) on its screen, in the
// display's own points with the origin at its top left. Throws CaptureError::noContent.
QRectF recordingSourceRect(const QRectF& area, const QRectF& screenFrame);

// The larger of 2 and the even floor of size × scale rounded to whole pixels.
int evenRecordingPixels(double points, double scale);

// "Kivo Vesk Recording yyyy-MM-dd HH.mm.ss.mp4" in the folder, with " (2)", " (3)"...
// before the extension when the name is taken.
std::filesystem::path makeRecordingOutputPath(const std::filesystem::path& directory, const QDateTime& now);

}
