// The alert after a recording that could not be kept: a recording stopped
// before its capture took any picture is told as nothing recorded, in the
// app's language and without a work folder; every other failure keeps the
// "Recording failed" headline and says what went wrong under it.

#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Recording/RecordingError.h"
#include "KivoVeskApp/Recording/RecordingFailureAlertText.h"
#include "KivoVeskApp/Shell/VeskAppStrings.h"
#include "Platform/Localization.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

struct AlertCase {
    const char* name;
    std::exception_ptr error;
    const char* headline;
    const char* detail;
};

}

TEST(RecordingFailureAlertText, NothingCapturedIsToldAsNothingRecordedAndOtherFailuresAsFailures)
{
    const std::vector<AlertCase> cases {
        { "no picture taken", std::make_exception_ptr(RecordingError::noVideo()), "Nothing was recorded",
            "The recording stopped before any picture of the screen was taken, so there is no movie to keep." },
        { "the writer failed", std::make_exception_ptr(RecordingError::writerFailed("disk full")), "Recording failed",
            "The recording could not be saved. disk full" },
        { "the screen went away", std::make_exception_ptr(CaptureError::noContent()), "Recording failed", "No screen content is available." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto text = RecordingFailureAlertText::of(c.error);
        EXPECT_EQ(text.headline, c.headline);
        EXPECT_EQ(text.detail, c.detail);
    }
}

TEST(RecordingFailureAlertText, NothingRecordedSpeaksTheChosenLanguage)
{
    loadVeskAppStrings();
    setLanguageOverride("vi");
    const auto text = RecordingFailureAlertText::of(std::make_exception_ptr(RecordingError::noVideo()));
    setLanguageOverride("");
    EXPECT_EQ(text.headline, "Không có gì được quay");
    EXPECT_EQ(text.detail, "Bản quay đã dừng trước khi chụp được hình nào của màn hình, nên không có video nào để giữ lại.");
}
