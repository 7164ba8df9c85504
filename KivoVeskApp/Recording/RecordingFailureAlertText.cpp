/*
 * Picks the alert's two texts by the type of the exception that ended a recording, which is
 * rethrown here to be caught by type.
 */
#include "KivoVeskApp/Recording/RecordingFailureAlertText.h"

#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Recording/RecordingError.h"
#include "Platform/Localization.h"

namespace kivo {

RecordingFailureAlertText RecordingFailureAlertText::of(std::exception_ptr error)
{
    RecordingFailureAlertText text { localized("KivoVeskApp", "Recording failed"), {} };
    try {
        // The pointer must hold an exception: to rethrow a null one is undefined.
        std::rethrow_exception(error);
    } catch (const RecordingError& recording) {
        if (recording.kind() == RecordingError::Case::noVideo)
            return { localized("KivoVeskApp", "Nothing was recorded"),
                localized("KivoVeskApp", "The recording stopped before any picture of the screen was taken, so there is no movie to keep.") };
        text.detail = recording.errorDescription();
    } catch (const CaptureError& capture) {
        text.detail = capture.errorDescription();
    } catch (const std::exception& other) {
        text.detail = other.what();
    } catch (...) {
    }
    // Anything thrown that is none of the types above keeps the general headline, with no detail.
    return text;
}

}
