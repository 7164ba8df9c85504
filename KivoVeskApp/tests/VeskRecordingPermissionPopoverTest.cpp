// The access popover of the control bar: its elements with and without the
// reopen offer, Esc as Done, the camera's text naming the video group, the
// bar opening it from a blocked toggle and closing it once access is back,
// and its pixels light and dark.

#include "KivoVeskApp/Recording/VeskCameraBubbleController.h"
#include "KivoVeskApp/Recording/VeskCameraCapture.h"
#include "KivoVeskApp/Recording/VeskRecordingControlBar.h"
#include "KivoVeskApp/Recording/VeskRecordingInputToggle.h"
#include "KivoVeskApp/Recording/VeskRecordingMicrophonePermission.h"
#include "KivoVeskApp/Recording/VeskRecordingPermissionPopover.h"
#include "KivoVeskApp/Recording/VeskRecordingPermissionPopoverHost.h"
#include "PlissaCore/PlissaAppearance.h"
#include "Platform/Defaults.h"
#include "Platform/VirtualClock.h"
#include "testsupport/TemporaryFolder.h"

#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace kivo;
using Popover = VeskRecordingPermissionPopover;

namespace {

struct PermissionPopoverRig {
    VirtualClock clock;
    std::optional<bool> cameraAccess = false;
    int settingsOpened = 0;
    std::unique_ptr<VeskRecordingControlModel> model;

    PermissionPopoverRig()
    {
        VeskRecordingControlModel::Setup setup;
        setup.permission = std::make_shared<VeskRecordingMicrophonePermission>([] { return 3; }, nullptr);
        setup.refreshCamera = [this] { return cameraAccess; };
        setup.requestCamera = [this](std::function<void(bool)> done) { done(cameraAccess.value_or(false)); };
        setup.clock = &clock;
        model = std::make_unique<VeskRecordingControlModel>(std::move(setup));
        model->openCameraSettings = [this] { ++settingsOpened; };
    }
};

// Whether some pixel of the area is within 24 of the colour on every channel.
bool popoverShows(const QImage& shot, const QRect& area, const QColor& colour)
{
    const QImage image = shot.convertToFormat(QImage::Format_RGB32);
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 24 && std::abs(c.green() - colour.green()) < 24 && std::abs(c.blue() - colour.blue()) < 24)
                return true;
        }
    return false;
}

}

TEST(VeskRecordingPermissionPopover, FourElementsOrSixWithTheReopenOffer)
{
    int dismissed = 0;
    int restarted = 0;
    Popover plain(Popover::Kind::microphone, [] { }, nullptr, [&] { ++dismissed; });
    ASSERT_EQ(plain.elements().size(), 4);
    EXPECT_EQ(plain.elements()[2], plain.settingsButton());
    EXPECT_EQ(plain.elements()[3], plain.doneButton());
    EXPECT_FALSE(plain.reopenButton());
    EXPECT_EQ(plain.titleLabel()->text(), QStringLiteral("Microphone access is off"));
    EXPECT_FALSE(plain.messageLabel()->text().contains("avatar menu"));

    Popover offer(Popover::Kind::camera, [] { }, [&] { ++restarted; }, [&] { ++dismissed; });
    ASSERT_EQ(offer.elements().size(), 6);
    EXPECT_EQ(offer.elements()[4], offer.reopenButton());
    EXPECT_EQ(offer.reopenButton()->text(), QStringLiteral("Reopen Kivo Vesk"));
    EXPECT_EQ(offer.titleLabel()->text(), QStringLiteral("Camera access is off"));
    EXPECT_TRUE(offer.messageLabel()->text().contains("video group"));
    EXPECT_TRUE(offer.messageLabel()->text().contains("avatar menu"));
    offer.reopenButton()->click();
    EXPECT_EQ(restarted, 1);

    QTest::keyClick(&offer, Qt::Key_Escape);
    offer.doneButton()->click();
    EXPECT_EQ(dismissed, 2) << "Esc does what Done does";
    EXPECT_EQ(offer.width(), Popover::popoverWidth);
    for (QWidget* element : offer.elements())
        EXPECT_TRUE(QRect(0, 0, offer.width(), offer.height()).contains(QRect(element->pos(), element->size())))
            << element->metaObject()->className();
}

// A press on the blocked camera toggle puts the popover up above it; "Open
// Settings" reaches the model; access given and the bar re-reading it closes it.
TEST(VeskRecordingPermissionPopover, TheBarOpensItFromABlockedToggleAndClosesItWhenAccessIsBack)
{
    PermissionPopoverRig rig;
    VeskRecordingControlBar bar(*rig.model);
    bar.move(100, 500);
    bar.show();
    bar.cameraToggle()->click();
    ASSERT_TRUE(bar.cameraPermissionPresented());
    auto* host = bar.permissionPopovers();
    ASSERT_TRUE(host->popover());
    EXPECT_EQ(host->popover()->kind(), Popover::Kind::camera);
    EXPECT_TRUE(host->panel()->isVisible());
    EXPECT_LE(host->panel()->geometry().bottom(), bar.cameraToggle()->mapToGlobal(QPoint(0, 0)).y()) << "above the toggle";
    host->popover()->settingsButton()->click();
    EXPECT_EQ(rig.settingsOpened, 1);
    EXPECT_TRUE(rig.model->cameraSettingsOpenedWhileDenied());

    rig.cameraAccess = true; // the account joined the video group
    bar.refreshPermissions();
    EXPECT_FALSE(bar.cameraPermissionPresented());
    EXPECT_FALSE(host->popover());

    rig.cameraAccess = false;
    bar.cameraToggle()->click();
    ASSERT_TRUE(host->popover());
    host->popover()->doneButton()->click();
    EXPECT_FALSE(bar.cameraPermissionPresented());
    EXPECT_FALSE(host->popover());
}

TEST(VeskRecordingPermissionPopover, LightAndDarkWithTheWarningAndTheTitleInk)
{
    for (const auto appearance : { AppearanceMatch::light, AppearanceMatch::dark }) {
        PlissaAppearance::setOverride(appearance);
        Popover popover(Popover::Kind::camera, [] { }, [] { }, [] { });
        popover.show();
        const QImage shot = popover.grab().toImage();
        if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR"))
            shot.save(QString(folder) + (appearance == AppearanceMatch::light ? "/recording-permission-light.png" : "/recording-permission-dark.png"));
        const bool light = appearance == AppearanceMatch::light;
        const double scale = double(shot.width()) / popover.width();
        const QRect header(0, 0, int(popover.width() * scale), int((popover.messageLabel()->y()) * scale));
        // The warning colour of the appearance in the header's icon, the ink in its title.
        EXPECT_TRUE(popoverShows(shot, header, light ? QColor(168, 95, 0) : QColor(255, 201, 60))) << "the warning icon";
        EXPECT_TRUE(popoverShows(shot, header, light ? QColor(11, 20, 51) : QColor(244, 241, 234))) << "the title in ink";
        // The backdrop differs between the appearances: light behind light, dark behind dark.
        const QColor backdrop = shot.convertToFormat(QImage::Format_RGB32).pixelColor(int(8 * scale), shot.height() / 2);
        EXPECT_EQ(backdrop.lightness() > 128, light) << backdrop.name().toStdString();
    }
    PlissaAppearance::setOverride(std::nullopt);
}

// A camera device node this account may not open, through the live capture,
// the bubble and the model: the camera toggle opens the notice that names the
// video group, without asking anything.
TEST(VeskRecordingPermissionPopover, ARefusedCameraDeviceOpensTheVideoGroupNotice)
{
    VeskCameraSystem refused;
    refused.scan = [] { return VeskCameraSystem::Scan { {}, true }; };
    refused.open = [](const std::string&) -> std::unique_ptr<VeskCameraStream> { return nullptr; };
    auto capture = std::make_shared<VeskCameraCapture>(refused);
    auto defaults = Defaults::inMemory();
    test::TemporaryFolder home;
    VeskCameraBubbleController bubble(VeskCameraCapture::provider(capture), *defaults, home / "Avatar");
    VirtualClock clock;
    VeskRecordingControlModel::Setup setup;
    setup.permission = std::make_shared<VeskRecordingMicrophonePermission>([] { return 3; }, nullptr);
    setup.requestCamera = [&](std::function<void(bool)> done) { bubble.requestSourceAccess(std::move(done)); };
    setup.refreshCamera = [&] { return bubble.refreshAuthorization(); };
    setup.clock = &clock;
    VeskRecordingControlModel model(std::move(setup));
    VeskRecordingControlBar bar(model);
    bar.cameraToggle()->click();
    EXPECT_EQ(model.cameraPermission(), VeskRecordingControlModel::PermissionState::denied);
    ASSERT_TRUE(bar.permissionPopovers()->popover());
    EXPECT_TRUE(bar.permissionPopovers()->popover()->messageLabel()->text().contains("video group"));
    EXPECT_FALSE(model.options().camera);
}

// The app coming back to the front makes the bar read access again; a bar
// left for deferred deletion (the recording overlay closes its control panel
// that way) does not reach its model once the model is gone.
TEST(VeskRecordingPermissionPopover, TheAppComingBackRereadsAccessOnlyWhileTheModelLives)
{
    auto reads = std::make_shared<int>(0);
    VirtualClock clock;
    VeskRecordingControlModel::Setup setup;
    setup.permission = std::make_shared<VeskRecordingMicrophonePermission>([] { return 3; }, nullptr);
    setup.refreshCamera = [reads]() -> std::optional<bool> { ++*reads; return false; };
    setup.requestCamera = [](std::function<void(bool)> done) { done(false); };
    setup.clock = &clock;
    auto model = std::make_unique<VeskRecordingControlModel>(std::move(setup));
    auto* bar = new VeskRecordingControlBar(*model);
    bar->cameraToggle()->click();
    ASSERT_TRUE(bar->cameraPermissionPresented());

    const int beforeComingBack = *reads;
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_GT(*reads, beforeComingBack) << "access is read again when the app comes back";

    bar->deleteLater();
    model.reset();
    const int afterTheModel = *reads;
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(*reads, afterTheModel) << "a bar waiting for deletion asked a model that is gone";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(VeskRecordingPermissionPopover, TheSettingsNoteOpensTheSettings)
{
    VeskRecordingMicrophoneDeniedNotice note;
    int opened = 0;
    note.openSettings = [&] { ++opened; };
    const auto labels = note.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_TRUE(labels.front()->text().startsWith("Microphone access is turned off for Kivo Vesk"));
    const auto buttons = note.findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.front()->text(), QStringLiteral("Open Settings"));
    buttons.front()->click();
    EXPECT_EQ(opened, 1);
}
