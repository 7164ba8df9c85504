/*
 * Answers three questions about the crop bar's aspect lock: which choices exist and in what order,
 * what output ratio each stands for, and what title it shows.
 */
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayAspect.h"

#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayText.h"

namespace kivo::RecordingOverlayAspects {

const std::array<RecordingOverlayAspect, 4>& allCases()
{
    using A = RecordingOverlayAspect;
    static const std::array<RecordingOverlayAspect, 4> cases { A::free, A::widescreen, A::standard, A::square };
    return cases;
}

// None means no lock. The number is a ratio of output pixels;
// RecordingOverlayGeometry::normalizedAspect still has to convert it before it fits rectangles
// held as fractions of the frame.
std::optional<double> ratio(RecordingOverlayAspect aspect)
{
    switch (aspect) {
    case RecordingOverlayAspect::free: return std::nullopt;
    case RecordingOverlayAspect::widescreen: return 16.0 / 9.0;
    case RecordingOverlayAspect::standard: return 4.0 / 3.0;
    case RecordingOverlayAspect::square: return 1.0;
    }
    // Reached only by a value outside the enum's cases, which then counts as unlocked.
    return std::nullopt;
}

QString title(RecordingOverlayAspect aspect)
{
    switch (aspect) {
    case RecordingOverlayAspect::free: return recordingOverlayText("Free");
    case RecordingOverlayAspect::widescreen: return recordingOverlayText("16:9");
    case RecordingOverlayAspect::standard: return recordingOverlayText("4:3");
    case RecordingOverlayAspect::square: return recordingOverlayText("1:1");
    }
    return {};
}

}
