/*
 * Steps the capture feature through its whole course with a fixture in place of the desktop:
 * permission, displays, selection, scrolling, raw copy, and then a finished document, an alert,
 * permission setup or a silent end. The fixture keeps the feature's open questions as
 * pendingSelection, pendingDisplays, pendingWatcher and pendingScrolling, and a test moves the
 * capture on by answering them. Each exists only after the request that asks it. Preferences and
 * fake answers are mostly set before make, and the request clock moves only when a test advances
 * it.
 */
#include "CaptureFeatureFixture.h"

#include "KivoVesk/Capture/CaptureService.h"
#include "KivoVesk/FrameStyle.h"
#include "Platform/CancelledError.h"
#include "Platform/Localization.h"

#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::CaptureFeatureFixture;

TEST(VeskFeatureRequests, RepeatWindowRunsFromTheLastAcceptedRequestOfTheSameMode)
{
    CaptureFeatureFixture f;
    // One feature serves all the steps, because what is tested is how an accepted or refused
    // request affects the ones after it.
    auto& feature = f.make();
    // Fullscreen captures end at once, so only the repeat window can refuse.
    struct Step {
        double after; // seconds since the previous step
        CaptureMode mode;
        bool accepted;
    };
    const Step steps[] = {
        { 0.0, CaptureMode::fullscreen, true },
        { 0.3, CaptureMode::fullscreen, false },
        { 0.1, CaptureMode::fullscreen, false }, // 0.4 s: still refused, and the window is not extended
        { 0.1, CaptureMode::fullscreen, true }, // exactly 0.5 s after the accepted one
        { 0.2, CaptureMode::fullscreen, false },
        { 0.4, CaptureMode::fullscreen, true }, // 0.6 s
    };
    // The refusals at 0.3 s and 0.4 s must not restart the window: if they did, the request at 0.5
    // s would come only 0.1 s after the last one and be refused as well.
    for (const auto& step : steps) {
        f.advanceRequestClock(step.after);
        const auto before = f.completed.size();
        feature.requestCapture(step.mode, false);
        EXPECT_EQ(f.completed.size() > before, step.accepted) << "at +" << step.after;
        // No task is left after any step, which rules out a running capture as the reason for the
        // next refusal.
        EXPECT_FALSE(feature.hasCaptureTask());
    }
    // Each mode has its own window: an area request right after is accepted.
    feature.requestCapture(CaptureMode::area, false);
    EXPECT_EQ(f.selectionMode, CaptureMode::area);
}

// The window guards an overlay still coming or up against the key's repeat;
// once the user has ended the overlay, a press 0.2 s after the first opens a
// new one. The desktop's screenshot tool taking the press ends the overlay
// without the user, so the window still holds then.
TEST(VeskFeatureRequests, APressAfterTheOverlayEndedOpensANewOneWithinTheRepeatWindow)
{
    // Tells the feature that the desktop's tool did not take the press. After a choice the
    // document waits for this verdict, so without it the capture would not be over when the second
    // press comes.
    const auto noVerdict = [](CaptureFeatureFixture& f) { f.pendingWatcher(false); };
    // One way for the overlay to end, and whether a second press of the key soon afterwards opens
    // a new overlay.
    struct Case {
        const char* how;
        std::function<void(CaptureFeatureFixture&)> end;
        bool opensAgain;
    };
    const Case cases[] = {
        { "Escape",
            [&](CaptureFeatureFixture& f) {
                noVerdict(f);
                f.feature->effects().cancelSelection();
            },
            true },
        { "a choice",
            [&](CaptureFeatureFixture& f) {
                noVerdict(f);
                f.select(VeskCaptureSelection::area(f.displays[0], QRectF(10, 10, 30, 20)));
            },
            true },
        { "the desktop's screenshot tool", [](CaptureFeatureFixture& f) { f.pendingWatcher(true); }, false },
    };
    for (const auto& [how, end, opensAgain] : cases) {
        SCOPED_TRACE(how);
        CaptureFeatureFixture f;
        auto& feature = f.make();
        feature.requestCapture(CaptureMode::area, true);
        ASSERT_TRUE(f.pendingSelection);
        f.advanceRequestClock(0.1);
        end(f);
        // With the first capture over, only the repeat window can still refuse the second press,
        // which comes at 0.2 s of the 0.5 s.
        ASSERT_FALSE(feature.isCapturing());
        f.advanceRequestClock(0.1);
        feature.requestCapture(CaptureMode::area, true);
        // The first press took the displays once. A second count means the new press was accepted;
        // a count of 1 means it was dropped before the displays were taken.
        EXPECT_EQ(f.displayCaptures, opensAgain ? 2 : 1);
        EXPECT_EQ(static_cast<bool>(f.pendingSelection), opensAgain);
    }
}

TEST(VeskFeatureRequests, EveryRequestIsRefusedWhileACaptureIsServed)
{
    CaptureFeatureFixture f;
    auto& feature = f.make();
    feature.requestCapture(CaptureMode::area, false);
    ASSERT_TRUE(f.pendingSelection);
    // Five seconds is well past the repeat window, so the refusals below can come only from the
    // capture still being served.
    f.advanceRequestClock(5);
    for (const auto mode : CaptureModes::allCases)
        feature.requestCapture(mode, true);
    EXPECT_EQ(f.displayCaptures, 1);
    f.feature->effects().cancelSelection(); // Escape
    EXPECT_FALSE(feature.isCapturing());
    EXPECT_FALSE(feature.hasCaptureTask());
    EXPECT_TRUE(f.alerts.empty());
    // The clock has not moved since window mode was refused above, yet it is accepted now: a
    // refused request starts no repeat window of its own.
    feature.requestCapture(CaptureMode::window, false);
    EXPECT_EQ(f.displayCaptures, 2);
}

TEST(VeskFeatureRequests, ScrollingIsRefusedDuringARecordingButAreaIsNot)
{
    CaptureFeatureFixture f;
    f.recordingBusy = true;
    auto& feature = f.make();
    feature.requestCapture(CaptureMode::scrolling, false);
    // The refusal comes before the displays are taken, so a recording in progress is not disturbed
    // by a scrolling request.
    EXPECT_EQ(f.displayCaptures, 0);
    feature.requestCapture(CaptureMode::area, false);
    EXPECT_EQ(f.displayCaptures, 1);
}

TEST(VeskFeatureRoad, MissingPermissionShowsOnboardingAndCapturesNothing)
{
    CaptureFeatureFixture f;
    f.permitted = false;
    auto& feature = f.make();
    feature.requestCapture(CaptureMode::area, false);
    EXPECT_EQ(f.displayCaptures, 0);
    // Missing permission leads to the setup, with its step recorded as pending, and not to an
    // alert. The capture is over by then, so a later request is not blocked.
    EXPECT_EQ(f.onboardingShown, 1);
    EXPECT_TRUE(f.alerts.empty());
    EXPECT_TRUE(feature.needsScreenRecording());
    EXPECT_EQ(feature.pendingOnboardingStep(), "permission");
    EXPECT_FALSE(feature.isCapturing());
}

TEST(VeskFeatureRoad, AreaCaptureCutsExactlyTheSelectedPixelsOfTheRightDisplay)
{
    CaptureFeatureFixture f;
    auto& feature = f.make();
    feature.requestCapture(CaptureMode::area, false);
    // 30 x 20 points at (210, 60) AppKit global: display 2, 10 points in, 20 points from its top.
    f.select(VeskCaptureSelection::area(f.displays[1], QRectF(210, 60, 30, 20)));
    ASSERT_EQ(f.completed.size(), 1u);
    const auto& document = f.completed[0].document;
    ASSERT_EQ(document.layers.size(), 1u);
    const QImage& image = document.layers[0].image;
    ASSERT_EQ(image.size(), QSize(60, 40));
    // The fixture paints each pixel with its column, row and display number. At scale 2, 10 points
    // in is column 20 and 20 points from the top is row 40. AppKit counts y upwards, so the area's
    // top edge is at 60 + 20 = 80 on a display 100 points high.
    EXPECT_EQ(image.pixel(0, 0), qRgb(20, 40, 2));
    // The far corner is column 20 + 59 = 79 and row 40 + 39 = 79. Together with the first corner
    // this shows that the cut is neither shifted nor scaled.
    EXPECT_EQ(image.pixel(59, 39), qRgb(79, 79, 2));
    EXPECT_FALSE(document.frame.has_value());
    // The output size is in points: 60 pixels at scale 2 give 30.
    EXPECT_EQ(document.outputSize().width, 30);
    ASSERT_EQ(f.rawCopies.size(), 1u);
    EXPECT_EQ(f.rawCopies[0], image);
    EXPECT_TRUE(f.completed[0].rawCopied);
    EXPECT_FALSE(feature.isCapturing());
}

TEST(VeskFeatureRoad, WindowCaptureGetsTheStandardFrameAndItsRawCopyIncludesIt)
{
    CaptureFeatureFixture f;
    auto& feature = f.make();
    feature.requestCapture(CaptureMode::window, false);
    EXPECT_EQ(f.selectionMode, CaptureMode::window);
    f.select(VeskCaptureSelection::window(7, f.displays[0]));
    ASSERT_EQ(f.completed.size(), 1u);
    EXPECT_EQ(f.completed[0].document.frame, FrameStyle::standard);
    // 30 x 20 points plus 28 points of padding each side, at scale 2.
    ASSERT_EQ(f.rawCopies.size(), 1u);
    // That makes 172 x 152 pixels. The bare window would be 60 x 40, so the size alone shows that
    // the copy was taken from the framed picture.
    EXPECT_EQ(f.rawCopies[0].size(), QSize((30 + 56) * 2, (20 + 56) * 2));
    EXPECT_FALSE(feature.isCapturing());
}

TEST(VeskFeatureRoad, FullscreenTakesTheDisplayUnderThePointerRightOfABoundary)
{
    struct Case {
        QPointF pointer;
        std::optional<std::uint32_t> display;
    };
    // A display owns its left edge but not its right one: x = 199.9 is still display 1, x = 200 is
    // already display 2, and x = 400 lies past both and finds none.
    const Case cases[] = { { { 0, 0 }, 1 }, { { 199.9, 99.9 }, 1 }, { { 200, 50 }, 2 }, { { 400, 50 }, std::nullopt } };
    for (const auto& c : cases) {
        CaptureFeatureFixture f;
        f.pointer = c.pointer;
        f.make().requestCapture(CaptureMode::fullscreen, false);
        if (c.display) {
            ASSERT_EQ(f.completed.size(), 1u);
            // The blue channel carries the display number, so one pixel is enough to tell which
            // display was captured.
            EXPECT_EQ(qBlue(f.completed[0].document.layers[0].image.pixel(5, 5)), static_cast<int>(*c.display));
        } else {
            EXPECT_TRUE(f.completed.empty());
            ASSERT_EQ(f.alerts.size(), 1u);
            EXPECT_EQ(f.alerts[0].detail, "No screen content is available.");
        }
    }
}

TEST(VeskFeatureRoad, RawCopyFollowsThePreferenceAndOnlyAStoredFalseSkipsIt)
{
    struct Case {
        std::optional<nlohmann::json> stored;
        bool copies;
    };
    // The string "no" is not a stored false, so it copies just as a missing value does. Only the
    // JSON boolean false turns the copy off.
    const Case cases[] = { { std::nullopt, true }, { nlohmann::json(true), true }, { nlohmann::json("no"), true },
        { nlohmann::json(false), false } };
    for (const auto& c : cases) {
        CaptureFeatureFixture f;
        if (c.stored)
            f.defaults->set("vesk.copyRawOnCapture", *c.stored);
        f.make().requestCapture(CaptureMode::fullscreen, false);
        ASSERT_EQ(f.completed.size(), 1u);
        EXPECT_EQ(f.rawCopies.size(), c.copies ? 1u : 0u);
        // The flag handed on with the document has to agree with what was really copied.
        EXPECT_EQ(f.completed[0].rawCopied, c.copies);
    }
}

TEST(VeskFeatureRoad, FailedRawCopyKeepsTheCaptureAndIsReportedOnItsOwn)
{
    CaptureFeatureFixture f;
    f.rawCopyAnswer = VeskRawCopy::encodingFailed;
    auto& feature = f.make();
    feature.requestCapture(CaptureMode::fullscreen, false);
    ASSERT_EQ(f.completed.size(), 1u);
    EXPECT_FALSE(f.completed[0].rawCopied);
    // A failed copy has its own report. It does not go through the capture's alert or error
    // message, because the capture itself succeeded and its document is still delivered.
    EXPECT_EQ(f.copyFailures.size(), 1u);
    EXPECT_TRUE(f.alerts.empty());
    EXPECT_FALSE(feature.errorMessage().has_value());
}

TEST(VeskFeatureRoad, RefusedClipboardOpensTheEditorWithoutAnyReport)
{
    CaptureFeatureFixture f;
    // Unlike encodingFailed, a refused clipboard is not reported as a copy failure. The document
    // only carries rawCopied as false.
    f.rawCopyAnswer = VeskRawCopy::refused;
    f.make().requestCapture(CaptureMode::fullscreen, false);
    ASSERT_EQ(f.completed.size(), 1u);
    EXPECT_FALSE(f.completed[0].rawCopied);
    EXPECT_TRUE(f.copyFailures.empty());
}

TEST(VeskFeatureRoad, CaptureEndsBeforeItsAlertSoAHiddenAlertBlocksNothing)
{
    CaptureFeatureFixture f;
    auto& feature = f.make();
    feature.requestCapture(CaptureMode::area, false);
    // An area entirely off the display it names.
    f.select(VeskCaptureSelection::area(f.displays[0], QRectF(500, 500, 20, 20)));
    ASSERT_EQ(f.alerts.size(), 1u);
    EXPECT_EQ(f.alerts[0].message, "Could Not Capture Screen");
    // Read at the moment the alert came up: the capture had already ended, so an alert nobody
    // closes cannot hold up the next request.
    EXPECT_FALSE(f.alerts[0].capturingWhenShown);
    EXPECT_EQ(feature.errorMessage(), "No screen content is available.");
    // The alert is still "open", yet the next capture runs.
    f.advanceRequestClock(1);
    feature.requestCapture(CaptureMode::area, false);
    EXPECT_EQ(f.displayCaptures, 2);
    // A later capture that passes the permission check clears the message.
    EXPECT_FALSE(feature.errorMessage().has_value());
}

// A capture the desktop failed is told in the app's language: the alert's
// reason too, not only its title (GNOME's picker that found no window to take
// answers with no screenshot file).
TEST(VeskFeatureRoad, AFailedCapturesAlertReadsInTheAppsLanguage)
{
    struct Case {
        std::exception_ptr failure;
        std::string reason;
    };
    // The cases cover a fixed reason, a reason whose prefix and tail both need translating, and an
    // exception that is not a CaptureServiceError at all.
    const std::vector<Case> cases {
        { std::make_exception_ptr(CaptureServiceError(CaptureServiceError::failed, "The desktop's screenshot is not a local file.")),
            "Ảnh chụp màn hình của desktop không phải là tệp trên máy này." },
        { std::make_exception_ptr(CaptureServiceError(CaptureServiceError::failed, "X11 capture failed: the display is gone")),
            "Không chụp được màn hình X11: màn hình không còn nữa" },
        { std::make_exception_ptr(std::bad_alloc()), "Không đủ bộ nhớ để chụp màn hình." },
    };
    // Resets the language however the test is left, also when an ASSERT returns early. The
    // override is not part of the fixture, so it would otherwise carry over into later tests that
    // compare English text.
    struct EnglishAfter {
        ~EnglishAfter() { setLanguageOverride(""); }
    } englishAfter;
    setLanguageOverride("vi");
    for (const Case& c : cases) {
        CaptureFeatureFixture f;
        // Holds back the displays' answer so that the test can pass in a failure of its own.
        f.displaysAnswerAtOnce = false;
        auto& feature = f.make();
        feature.requestCapture(CaptureMode::fullscreen, false);
        f.pendingDisplays(std::nullopt, c.failure);
        ASSERT_EQ(f.alerts.size(), 1u);
        EXPECT_EQ(f.alerts[0].message, "Không thể chụp màn hình");
        EXPECT_EQ(f.alerts[0].detail, c.reason);
    }
}

TEST(VeskFeatureRoad, PermissionLossDuringTheCaptureShowsPermissionSetupNotAnAlert)
{
    CaptureFeatureFixture f;
    f.displaysAnswerAtOnce = false;
    auto& feature = f.make();
    feature.requestCapture(CaptureMode::area, false);
    // The check at the start let the capture through, so the loss is known only from this error.
    // It has to lead to the same setup as a permission missing from the outset, where other errors
    // give an alert.
    f.pendingDisplays(std::nullopt, std::make_exception_ptr(CaptureError::permissionDenied()));
    EXPECT_TRUE(f.alerts.empty());
    EXPECT_EQ(f.onboardingShown, 1);
    EXPECT_TRUE(feature.needsScreenRecording());
    EXPECT_FALSE(feature.isCapturing());
}

TEST(VeskFeatureRoad, StopWhileTheOverlayIsOpenEndsSilentlyAndAFreshStartWorks)
{
    CaptureFeatureFixture f;
    auto& feature = f.make();
    feature.requestCapture(CaptureMode::area, false);
    ASSERT_TRUE(f.pendingSelection);
    feature.stop();
    // With the overlay open, stop ends the capture at once: the open selection is withdrawn and no
    // task stays behind. The next test has the slower end, while the displays are being taken.
    EXPECT_FALSE(f.pendingSelection);
    EXPECT_FALSE(feature.isCapturing());
    EXPECT_FALSE(feature.hasCaptureTask());
    EXPECT_TRUE(f.alerts.empty());
    EXPECT_TRUE(f.completed.empty());
    // A stopped feature is started again before its next request, and nothing of the stopped
    // capture may stand in the way.
    feature.start();
    feature.requestCapture(CaptureMode::fullscreen, false);
    EXPECT_EQ(f.completed.size(), 1u);
}

TEST(VeskFeatureRoad, StopWhileDisplaysAreBeingTakenDropsTheirLateAnswer)
{
    CaptureFeatureFixture f;
    f.displaysAnswerAtOnce = false;
    auto& feature = f.make();
    feature.requestCapture(CaptureMode::fullscreen, false);
    feature.stop();
    EXPECT_TRUE(feature.isCapturing()); // ends at its next check, as a task would
    // The late answer is a success with usable displays, so an empty completed list shows that it
    // was dropped because of the stop and not for lack of content.
    f.pendingDisplays(f.displays, nullptr);
    EXPECT_FALSE(feature.isCapturing());
    EXPECT_TRUE(f.completed.empty());
    EXPECT_TRUE(f.alerts.empty());
}

TEST(VeskFeatureRoad, StopDuringAScrollingCaptureCancelsItAndItsLateResultIsIgnored)
{
    CaptureFeatureFixture f;
    auto& feature = f.make();
    feature.requestCapture(CaptureMode::scrolling, false);
    EXPECT_EQ(f.selectionMode, CaptureMode::scrolling);
    // Scrolling has two stages: the user first chooses an area, and only then does the scrolling
    // capture start and leave its callback in pendingScrolling.
    f.select(VeskCaptureSelection::area(f.displays[0], QRectF(10, 10, 50, 50)));
    ASSERT_TRUE(f.pendingScrolling);
    feature.stop();
    EXPECT_EQ(f.scrollingCancels, 1);
    // The cancelled capture still answers. CancelledError ends it without an alert, where another
    // failure would be shown to the user.
    f.pendingScrolling(std::nullopt, std::make_exception_ptr(CancelledError()));
    EXPECT_FALSE(feature.isCapturing());
    EXPECT_TRUE(f.alerts.empty());
}

TEST(VeskFeatureRoad, ScrollingResultBecomesTheDocument)
{
    CaptureFeatureFixture f;
    auto& feature = f.make();
    feature.requestCapture(CaptureMode::scrolling, false);
    f.select(VeskCaptureSelection::area(f.displays[0], QRectF(10, 10, 50, 50)));
    // The chosen 50 x 50 points would be 100 x 100 pixels if cut from the display. A height of 900
    // can come only from the scrolling result.
    QImage tall(100, 900, QImage::Format_RGB32);
    tall.fill(Qt::red);
    f.pendingScrolling(tall, nullptr);
    ASSERT_EQ(f.completed.size(), 1u);
    EXPECT_EQ(f.completed[0].document.layers[0].image.size(), QSize(100, 900));
    EXPECT_EQ(f.completed[0].mode, CaptureMode::scrolling);
    EXPECT_FALSE(feature.isCapturing());
}

TEST(VeskFeatureHotKeyPath, DesktopScreenshotToolAnsweringEndsTheCaptureWithTheNotice)
{
    CaptureFeatureFixture f;
    auto& feature = f.make();
    feature.requestCapture(CaptureMode::area, true);
    ASSERT_TRUE(f.pendingSelection);
    f.pendingWatcher(true);
    EXPECT_EQ(f.selectionCancels, 2); // the leftover check at the start, then the watcher's
    EXPECT_FALSE(feature.isCapturing());
    EXPECT_TRUE(f.completed.empty());
    ASSERT_EQ(f.collisions.size(), 1u);
    // This is the area mode's default key: the collision names the key that was pressed.
    EXPECT_EQ(f.collisions[0], (HotKey { 21, 768 }));
    EXPECT_TRUE(feature.systemShortcutsKnownOn());
    EXPECT_EQ(f.defaults->boolValue("vesk.onboarding.systemShortcutsKnownOn"), true);
    // The collision is stored, and the acknowledgement is stored as false with it, so the record
    // no longer says that the shortcuts are settled.
    EXPECT_EQ(f.defaults->boolValue("vesk.onboarding.shortcutsAcknowledged"), false);
}

TEST(VeskFeatureHotKeyPath, DocumentWaitsForTheWatchersVerdictAndASuccessClearsTheFlag)
{
    CaptureFeatureFixture f;
    f.defaults->setBool("vesk.onboarding.systemShortcutsKnownOn", true);
    auto& feature = f.make();
    // Fullscreen needs no selection, so the watcher's verdict is the only thing the document can
    // still be waiting for.
    feature.requestCapture(CaptureMode::fullscreen, true);
    EXPECT_TRUE(f.completed.empty()); // the watcher has not answered yet
    f.pendingWatcher(false);
    ASSERT_EQ(f.completed.size(), 1u);
    // A capture by key that the desktop did not take shows that its shortcuts are out of the way,
    // so the flag goes both in the feature and in the stored preferences.
    EXPECT_FALSE(feature.systemShortcutsKnownOn());
    EXPECT_EQ(f.defaults->boolValue("vesk.onboarding.systemShortcutsKnownOn"), false);
    EXPECT_FALSE(feature.isCapturing());
}

TEST(VeskFeatureHotKeyPath, MenuCaptureNeitherWatchesNorTouchesTheFlag)
{
    CaptureFeatureFixture f;
    f.defaults->setBool("vesk.onboarding.systemShortcutsKnownOn", true);
    auto& feature = f.make();
    feature.requestCapture(CaptureMode::fullscreen, false);
    // Without a key press there is nothing the desktop could have taken, so no watcher starts, and
    // the document is there without waiting for one.
    EXPECT_FALSE(f.pendingWatcher);
    EXPECT_EQ(f.completed.size(), 1u);
    // A capture from the menu says nothing about the keys, so the flag keeps its stored value.
    EXPECT_TRUE(feature.systemShortcutsKnownOn());
}

TEST(VeskFeatureHotKeyPath, WatcherIsCancelledWhenTheCaptureEnds)
{
    CaptureFeatureFixture f;
    auto& feature = f.make();
    feature.requestCapture(CaptureMode::area, true);
    f.feature->effects().cancelSelection();
    EXPECT_EQ(f.watcherCancels, 1);
    // A late verdict changes nothing.
    f.pendingWatcher(true);
    EXPECT_TRUE(f.collisions.empty());
    EXPECT_FALSE(feature.systemShortcutsKnownOn());
}
