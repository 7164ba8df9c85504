/*
 * Plays everything a VeskFeature asks of its surroundings, so that a test can drive captures and
 * shortcuts step by step. make() builds the feature from effects(), whose functions take their
 * answers from the fixture's fields and record the calls there. Selection, scrolling and the
 * system capture watcher park their callbacks for the test, as does the display capture when told
 * not to answer at once. Most of these functions hold the fixture's address, so it must not be
 * moved or copied while its feature lives.
 */
#pragma once

#include "KivoVeskApp/CaptureFlow/VeskFeature.h"

#include "KivoInteraction/HotKeyError.h"
#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/VeskDocument.h"
#include "Platform/Defaults.h"
#include "Platform/VirtualClock.h"

#include <QtGui/QColor>
#include <QtGui/QImage>

#include <memory>
#include <optional>
#include <vector>

namespace kivo::test {

// Two displays side by side, 200 x 100 points each at scale 2, whose frozen images
// hold a pattern in which every pixel tells its own position.
inline DisplayCapture patternDisplay(std::uint32_t id, double originX)
{
    // Red is x modulo 256, so x = 300 reads 44, as x = 44 does; green is y, which fits as it stays
    // below 200; blue is the display's id.
    DisplayCapture display;
    display.id = id;
    display.image = QImage(400, 200, QImage::Format_RGB32);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x)
            display.image.setPixel(x, y, qRgb(x % 256, y, static_cast<int>(id)));
    // The 400 x 200 pixels cover 200 x 100 points at scale 2. With origins 0 and 200 the two
    // displays touch at x = 200.
    display.space = ScreenSpace(id, QRectF(originX, 0, 200, 100), QRectF(originX, 0, 200, 100), 2);
    return display;
}

// A capture controller with every effect played by the fixture: asynchronous
// effects park their answers until the test delivers them.
struct CaptureFeatureFixture {
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    VirtualClock clock;
    // The time given for capture requests is separate from the virtual clock: moving one leaves
    // the other where it was.
    Clock::Instant requestNow = Clock::Instant {};
    bool permitted = true;
    bool recordingBusy = false;
    QPointF pointer { 50, 50 };
    std::vector<DisplayCapture> displays { patternDisplay(1, 0), patternDisplay(2, 200) };
    bool displaysAnswerAtOnce = true;
    VeskAsync<std::vector<DisplayCapture>> pendingDisplays;
    VeskAsync<VeskCaptureSelection> pendingSelection;
    std::optional<CaptureMode> selectionMode;
    int displayCaptures = 0;
    int selectionCancels = 0;
    VeskAsync<QImage> pendingScrolling;
    int scrollingCancels = 0;
    std::function<void(bool)> pendingWatcher;
    int watcherCancels = 0;
    VeskRawCopy rawCopyAnswer = VeskRawCopy::copied;
    std::vector<QImage> rawCopies;
    struct Completed {
        VeskDocument document;
        CaptureMode mode;
        bool rawCopied;
    };
    std::vector<Completed> completed;
    struct Alert {
        std::string message, detail;
        // Taken at the moment the alert is shown, so a test can tell whether the capture had
        // already ended by then.
        bool capturingWhenShown;
    };
    std::vector<Alert> alerts;
    std::vector<std::string> copyFailures;
    int permissionShown = 0;
    int onboardingShown = 0;
    std::vector<std::optional<HotKey>> collisions;
    std::set<HotKey> refusedHotKeys; // refused for a reason of our own
    std::set<HotKey> heldHotKeys; // held by another client (BadAccess)
    std::vector<HotKey> heldReports;
    // Both maps share the registration id. A test plays a key press by calling the action stored
    // under it.
    std::map<std::uint32_t, HotKey> registered;
    std::map<std::uint32_t, std::function<void()>> hotKeyActions;
    int registerCalls = 0;
    std::vector<std::uint32_t> unregistered;
    VeskShortcutState desktopShortcuts = VeskShortcutState::off;
    int shortcutReads = 0;
    std::vector<VeskRunningApplication> applications;
    // Declared last and so destroyed first, while the defaults, the clock and the fields its
    // effects use still exist.
    std::unique_ptr<VeskFeature> feature;

    VeskFeature::Effects effects()
    {
        VeskFeature::Effects e;
        // The field is read at each call, so a test may change it after make() and the feature
        // sees the new value.
        e.preflight = [this] { return permitted; };
        e.mouseLocation = [this] { return pointer; };
        e.captureRequestNow = [this] { return requestNow; };
        e.recordingBusy = [this] { return recordingBusy; };
        e.captureDisplays = [this](VeskAsync<std::vector<DisplayCapture>> done) {
            ++displayCaptures;
            if (displaysAnswerAtOnce)
                done(displays, nullptr);
            else
                pendingDisplays = std::move(done);
        };
        e.windowSnapshot = [](VeskAsync<WindowCaptureSnapshot> done) {
            WindowCaptureSnapshot snapshot;
            snapshot.windows.push_back({ 7, "Notes", "Editor", QRectF(10, 10, 50, 40), 0 });
            done(snapshot, nullptr);
        };
        e.captureWindow = [](const WindowCaptureSnapshot&, std::uint32_t id, const DisplayCapture&,
                              VeskAsync<WindowCapture> done) {
            QImage image(60, 40, QImage::Format_RGB32);
            // The window's id becomes the red channel, so the picture shows which window was asked
            // for: id 7 gives (7, 0, 0). Ids above 255 would not make a valid colour.
            image.fill(QColor(id, 0, 0));
            done(WindowCapture { image, 2 }, nullptr);
        };
        e.selectCapture = [this](std::vector<DisplayCapture>, std::vector<CapturableWindow>, CaptureMode mode,
                              VeskAsync<VeskCaptureSelection> done) {
            selectionMode = mode;
            pendingSelection = std::move(done);
        };
        e.cancelSelection = [this] {
            ++selectionCancels;
            // The callback is moved out before it runs, so a new selection parked during the call
            // is kept. With nothing parked, only the count goes up.
            if (auto done = std::move(pendingSelection))
                done(std::nullopt, std::make_exception_ptr(CaptureError::cancelled()));
        };
        e.captureScrolling = [this](const DisplayCapture&, QRectF, QImage, VeskAsync<QImage> done) {
            pendingScrolling = std::move(done);
            // Cancelling only counts. The parked callback stays unanswered until the test calls
            // it, so the test decides what follows a cancel and when.
            return std::function<void()>([this] { ++scrollingCancels; });
        };
        e.detectSystemCapture = [this](std::function<void(bool)> done) {
            pendingWatcher = std::move(done);
            return std::function<void()>([this] { ++watcherCancels; });
        };
        e.renderDocument = [](const VeskDocument& document, double scale) {
            const auto size = document.outputSize();
            // Only the size means anything: the pixels are left uninitialised, and a fractional
            // size is cut down, 50.3 points at scale 2 giving 100 pixels.
            return QImage(static_cast<int>(size.width * scale), static_cast<int>(size.height * scale), QImage::Format_ARGB32);
        };
        e.copyRaw = [this](const QImage& image, const VeskDocument&) {
            rawCopies.push_back(image);
            return rawCopyAnswer;
        };
        e.captureCompleted = [this](VeskDocument document, CaptureMode mode, bool rawCopied) {
            completed.push_back({ std::move(document), mode, rawCopied });
        };
        e.showCaptureError = [this](const std::string& message, const std::string& detail) {
            // This needs make() to have returned, since the pointer is not yet set while the first
            // feature is being constructed.
            alerts.push_back({ message, detail, feature->isCapturing() });
        };
        e.reportCopyFailure = [this](const std::string& message) { copyFailures.push_back(message); };
        e.presentOnboarding = [this](VeskFeature&) { ++onboardingShown; };
        e.presentCollision = [this](VeskFeature&, std::optional<HotKey> key) { collisions.push_back(key); };
        e.presentHeldShortcut = [this](VeskFeature&, const HotKey& key) { heldReports.push_back(key); };
        e.registerHotKey = [this](const HotKey& key, std::uint32_t id, std::function<void()> action) {
            // Counted before the refusals, so failed attempts are included, while the maps hold
            // only keys that were accepted. A key in both sets is reported as refused, not as
            // held.
            ++registerCalls;
            if (refusedHotKeys.count(key))
                throw std::runtime_error("no key code");
            if (heldHotKeys.count(key))
                throw HotKeyError::heldElsewhere();
            registered[id] = key;
            hotKeyActions[id] = std::move(action);
        };
        e.unregisterHotKey = [this](std::uint32_t id) {
            // The id is noted even when nothing is registered under it; erasing a missing id does
            // nothing.
            unregistered.push_back(id);
            registered.erase(id);
            hotKeyActions.erase(id);
        };
        e.shortcutConflicts = [this](const std::vector<HotKey>&) {
            ++shortcutReads;
            return desktopShortcuts;
        };
        e.runningApplications = [this] { return applications; };
        return e;
    }

    VeskFeature& make()
    {
        // On a second call the new feature is built before the old one is destroyed. Both use the
        // same defaults and clock, and the counts and records carry on.
        feature = std::make_unique<VeskFeature>(*defaults, effects(), clock);
        return *feature;
    }

    void select(VeskCaptureSelection selection)
    {
        // A selection must be parked when this is called. It is moved out first, so the answer may
        // lead straight to another selection.
        auto done = std::move(pendingSelection);
        done(std::move(selection), nullptr);
    }

    void advanceRequestClock(double seconds)
    {
        // Fractions of a second are kept down to the clock's own tick: 0.25 moves the time by 250
        // milliseconds.
        requestNow += std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds));
    }
};

}
