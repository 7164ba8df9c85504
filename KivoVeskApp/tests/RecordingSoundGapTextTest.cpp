/*
 * Turns sound gaps and a movie's name into the notice a user reads, and compares it word for word
 * with what is expected. The first test calls RecordingSoundGapText::of directly from a table,
 * with one language a row. The second goes through RecordingSoundGapAlert::show, finds the message
 * box among the application's windows and holds its headline against what of() gives for the same
 * gaps. That second test needs a running QApplication.
 */
#include "KivoVeskApp/Recording/RecordingSoundGapAlert.h"
#include "KivoVeskApp/Recording/RecordingSoundGapText.h"
#include "Platform/Localization.h"
#include "Platform/NameInSentence.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

namespace kivo {
namespace {

// After a recording whose sound server went away, the user reads which input
// stopped, at the recording's time as its bar showed it, whether and when it
// came back, and which movie it is, in English or Vietnamese.
TEST(RecordingSoundGapText, SaysWhichInputStoppedWhenAndWhetherItCameBackInEitherLanguage)
{
    const std::string movie = "Kivo Vesk Recording — \u062a\u0633\u062c\u064a\u0644.mp4";
    struct Row {
        std::vector<RecordingSoundGap> gaps;
        const char* language;
        const char* headline;
        const char* detail;
    };
    // Times are cut to whole seconds, not rounded: 12'900/1000 is 12.9 s and reads 00:12, 7/2 is
    // 3.5 s and reads 00:03. A gap without an end time gets the "did not come back" wording, and
    // two gaps give two lines in the order of the list.
    const Row rows[] = {
        { { { AudioInputKind::systemAudio, MediaTime(12'900, 1000), std::nullopt } }, "en", "The recording “%1” is missing sound",
            "The system sound stopped at 00:12 when the sound server stopped, and did not come back before the end of the recording." },
        { { { AudioInputKind::microphone, MediaTime(65, 1), MediaTime(3 * 60 + 2, 1) },
              { AudioInputKind::systemAudio, MediaTime(65, 1), std::nullopt } },
            "en", "The recording “%1” is missing sound",
            "The microphone stopped at 01:05 when the sound server stopped, and came back at 03:02.\n"
            "The system sound stopped at 01:05 when the sound server stopped, and did not come back before the end of the recording." },
        { { { AudioInputKind::systemAudio, MediaTime(0, 1), MediaTime(7, 2) } }, "vi", "Bản quay “%1” bị thiếu âm thanh",
            "Âm thanh hệ thống bị ngắt lúc 00:00 khi máy chủ âm thanh dừng, và có lại lúc 00:03." },
        { { { AudioInputKind::microphone, MediaTime(59, 1), std::nullopt } }, "vi", "Bản quay “%1” bị thiếu âm thanh",
            "Micrô bị ngắt lúc 00:59 khi máy chủ âm thanh dừng, và không có lại cho đến hết bản quay." },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.detail);
        // of() takes no language, so the override has to be in place before the call.
        setLanguageOverride(row.language);
        const RecordingSoundGapText text = RecordingSoundGapText::of(movie, row.gaps);
        setLanguageOverride("");
        std::string headline = row.headline;
        // Each row's headline must contain %1: without it find() gives npos and replace() throws.
        headline.replace(headline.find("%1"), 2, nameInSentence(movie));
        EXPECT_EQ(text.headline, headline);
        EXPECT_EQ(text.detail, row.detail);
    }
}

// The alert after the recording: a warning with the movie's name as its
// headline and the sentences under it, not modal (the review window behind
// it stays usable), gone with Escape.
TEST(RecordingSoundGapText, TheAlertNamesTheMovieAndLeavesTheReviewUsable)
{
    const std::filesystem::path movie = "/tmp/Recordings/Kivo Vesk Recording 2026-12-18 06.40.00.mp4";
    const std::vector<RecordingSoundGap> gaps { { AudioInputKind::systemAudio, MediaTime(75, 1), MediaTime(80, 1) } };
    RecordingSoundGapAlert::show(movie, gaps);
    QPointer<QMessageBox> alert;
    // The box is looked up among the top-level windows, and boxes that are not visible are passed
    // over.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
            alert = box;
    ASSERT_TRUE(alert);
    // The alert is given the whole path but its headline carries the file name alone, so the
    // expected text is built from filename().
    const RecordingSoundGapText text = RecordingSoundGapText::of(movie.filename().string(), gaps);
    EXPECT_EQ(alert->text().toStdString(), text.headline);
    EXPECT_EQ(alert->informativeText().toStdString(),
        "The system sound stopped at 01:15 when the sound server stopped, and came back at 01:20.");
    EXPECT_NE(text.headline.find("Kivo Vesk Recording 2026-12-18 06.40.00.mp4"), std::string::npos);
    EXPECT_EQ(alert->icon(), QMessageBox::Warning);
    EXPECT_EQ(alert->windowModality(), Qt::NonModal);
    if (const char* screenshots = std::getenv("KIVO_SCREENSHOT_DIR"))
        alert->grab().save(QString::fromLocal8Bit(screenshots) + "/recording-sound-gap.png");
    QTest::keyClick(alert.data(), Qt::Key_Escape);
    QApplication::processEvents();
    // processEvents() does not promise to run deferred deletes, so they are sent by hand. The
    // QPointer turns null if the box is deleted, so the check below accepts a box that is gone or
    // merely hidden.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!alert || !alert->isVisible()) << "Escape ends it";
}

}
}
