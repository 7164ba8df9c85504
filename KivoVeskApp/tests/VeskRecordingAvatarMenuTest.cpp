// The avatar menu against a bubble over a synthetic camera list: its items
// for none, one and two cameras, and what choosing and removing a picture do
// to the bubble and the control model.

#include "KivoVeskApp/Recording/VeskCameraBubbleController.h"
#include "KivoVeskApp/Recording/VeskRecordingAvatarMenu.h"
#include "KivoVeskApp/Recording/VeskRecordingControlModel.h"
#include "KivoVeskApp/Recording/VeskRecordingMicrophonePermission.h"
#include "Platform/Defaults.h"
#include "Platform/VirtualClock.h"
#include "testsupport/TemporaryFolder.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

// Gives no frame at all, so a pixel read through the bubble's frames() must have come from the
// stored picture.
class AvatarMenuCamera final : public CameraFrameSource {
public:
    std::optional<QImage> currentFrame() override { return std::nullopt; }
};

// Members are destroyed in reverse order, so the model, which holds a raw pointer to the bubble
// and to the clock, goes before both. The callbacks capture this, so a rig has to stay where it
// was built.
struct AvatarMenuRig {
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    test::TemporaryFolder home;
    test::TemporaryFolder pictures;
    std::vector<VeskCameraDevice> cameras;
    std::shared_ptr<AvatarMenuCamera> camera = std::make_shared<AvatarMenuCamera>();
    VirtualClock clock;
    std::unique_ptr<VeskCameraBubbleController> bubble;
    std::unique_ptr<VeskRecordingControlModel> model;
    std::vector<RecordingOptions> persisted;

    explicit AvatarMenuRig(std::vector<VeskCameraDevice> list)
        : cameras(std::move(list))
    {
        CameraDeviceProviding devices;
        devices.requestAccess = [](std::function<void(bool)> done) { done(true); };
        devices.start = [] { };
        devices.stop = [] { };
        devices.source = camera;
        // Reads the member at each call rather than a copy of the list, and returns the cameras in
        // the order the test gave.
        devices.availableCameras = [this] { return cameras; };
        // The default is the last camera, not the first, so a tick on the default cannot be
        // mistaken for a tick on the first entry. With /dev/video0 and /dev/video2 it is
        // /dev/video2; an empty list has no default.
        devices.defaultCameraID = [this] { return cameras.empty() ? std::nullopt : std::optional<std::string>(cameras.back().id); };
        devices.selectCamera = [](std::optional<std::string>) { };
        devices.authorizationGranted = [] { return std::optional<bool>(true); };
        bubble = std::make_unique<VeskCameraBubbleController>(devices, *defaults, home / "Avatar");
        VeskRecordingControlModel::Setup setup;
        // A fixed answer of 3 counts as granted, which keeps the microphone out of these tests; no
        // request function is needed because nothing here asks for it.
        setup.permission = std::make_shared<VeskRecordingMicrophonePermission>([] { return 3; }, nullptr);
        setup.persist = [this](const RecordingOptions& options) { persisted.push_back(options); };
        // The model's callbacks borrow the bubble through this pointer; the rig keeps ownership,
        // and bubble must not be replaced while the model lives.
        VeskCameraBubbleController* held = bubble.get();
        // Camera access is asked through the bubble rather than the device fakes, so one answer
        // reaches both the bubble and the model.
        setup.requestCamera = [held](std::function<void(bool)> done) { held->requestSourceAccess(std::move(done)); };
        setup.refreshCamera = [held] { return held->refreshAuthorization(); };
        setup.clock = &clock;
        model = std::make_unique<VeskRecordingControlModel>(std::move(setup));
    }

    // Writes a one-colour PNG and returns its path. PNG is lossless, so a test can compare a pixel
    // with the exact fill colour; a second call overwrites the same file.
    std::filesystem::path picture()
    {
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(QColor(200, 120, 0));
        const auto path = pictures / "me.png";
        image.save(QString::fromStdString(path.string()));
        return path;
    }
};

// Flattens a menu into strings that can be compared in one go: "*" follows a ticked item and "-" a
// disabled one, so "Camera*-" is ticked but cannot be chosen.
QStringList avatarMenuTitles(const QMenu& menu)
{
    QStringList titles;
    for (QAction* action : menu.actions())
        titles << action->text() + (action->isChecked() ? "*" : "") + (action->isEnabled() ? "" : "-");
    return titles;
}

}

TEST(VeskRecordingAvatarMenu, ListsTheCamerasThePictureAndItsRemoval)
{
    AvatarMenuRig none({});
    VeskRecordingAvatarMenu empty(*none.bubble, *none.model);
    EXPECT_EQ(avatarMenuTitles(empty), QStringList({ "Camera*-", "Image\u2026" }));
    // Without a camera the item carries no device id, whereas with one camera its data is the id
    // to select.
    EXPECT_FALSE(empty.actions().front()->data().isValid());

    AvatarMenuRig one(std::vector<VeskCameraDevice> { { "/dev/video0", "Front" } });
    VeskRecordingAvatarMenu single(*one.bubble, *one.model);
    EXPECT_EQ(avatarMenuTitles(single), QStringList({ "Camera*", "Image\u2026" }));
    EXPECT_EQ(single.actions().front()->data().toString(), "/dev/video0");

    // Two cameras: a submenu; a stored camera that is gone ticks the default (the last here).
    AvatarMenuRig two({ { "/dev/video0", "Front & Back" }, { "/dev/video2", "Desk" } });
    // This id matches neither listed camera, so the tick has to fall back to the default,
    // /dev/video2, titled "Desk".
    two.defaults->setString(VeskCameraBubbleController::cameraDeviceKey, "/dev/video9");
    VeskRecordingAvatarMenu pair(*two.bubble, *two.model);
    QMenu* submenu = pair.actions().front()->menu();
    ASSERT_TRUE(submenu);
    // Qt reads a single "&" in a menu text as the mark of a shortcut letter, so the "&" in the
    // camera's name has to be doubled to show as itself.
    EXPECT_EQ(avatarMenuTitles(*submenu), QStringList({ "Front && Back", "Desk*" }));

    // With a picture in use: "Image…" ticked, no camera ticked, and "Remove Image".
    two.bubble->importAvatar(two.picture());
    // Built anew after the import, so that its items are made from the state with the picture in
    // use.
    VeskRecordingAvatarMenu withPicture(*two.bubble, *two.model);
    EXPECT_EQ(avatarMenuTitles(*withPicture.actions().front()->menu()), QStringList({ "Front && Back", "Desk" }));
    // mid(1) skips the camera item, whose submenu was checked just above.
    EXPECT_EQ(avatarMenuTitles(withPicture).mid(1), QStringList({ "Image\u2026*", "Remove Image" }));
}

TEST(VeskRecordingAvatarMenu, ChoosingAPictureTurnsTheCameraOnAndCancellingChangesNothing)
{
    AvatarMenuRig rig(std::vector<VeskCameraDevice> { { "/dev/video0", "Front" } });
    // The picker below captures this by reference, so assigning it changes what the next
    // chooseImage() gets. Empty stands for a cancelled dialog.
    std::optional<std::filesystem::path> picked;
    rig.bubble->pickImage = [&](std::function<void(std::optional<std::filesystem::path>)> done) { done(picked); };
    VeskRecordingAvatarMenu menu(*rig.bubble, *rig.model);
    menu.chooseImage();
    EXPECT_FALSE(rig.model->cameraWanted());
    EXPECT_TRUE(rig.persisted.empty());

    // The name ends in .png but the content is text, so the failure has to come from reading the
    // file and not from its extension.
    rig.pictures.write("bad.png", "not a picture");
    picked = rig.pictures / "bad.png";
    menu.chooseImage();
    EXPECT_EQ(rig.model->notice(), std::optional<std::string>("The selected image could not be used as an avatar."));
    EXPECT_FALSE(rig.model->cameraWanted());

    picked = rig.picture();
    menu.chooseImage();
    // Choosing a usable picture switches the camera wish on by itself; no other call in this test
    // does so.
    EXPECT_TRUE(rig.model->cameraWanted());
    EXPECT_TRUE(rig.model->options().camera);
    EXPECT_TRUE(rig.bubble->avatar().usesImage());
    EXPECT_EQ(rig.bubble->frames()->currentFrame()->pixelColor(10, 10), QColor(200, 120, 0)) << "the bubble shows the picture";
    EXPECT_FALSE(rig.bubble->cameraOverlay().mirrored) << "a picture is not mirrored";
}

TEST(VeskRecordingAvatarMenu, RemovingThePictureHidesTheBubbleAndTurnsTheCameraOff)
{
    AvatarMenuRig rig(std::vector<VeskCameraDevice> { { "/dev/video0", "Front" } });
    rig.bubble->importAvatar(rig.picture());
    rig.model->setCameraWanted(true);
    // The bubble has to be on screen first, otherwise the later check that removal hides it would
    // pass without proving anything.
    rig.bubble->show(QRectF(0, 0, 800, 600), std::nullopt, 180);
    ASSERT_TRUE(rig.bubble->panel()->isVisible());

    // A removal that fails leaves everything and says why.
    std::filesystem::remove(rig.home / "Avatar" / "avatar.png");
    // Puts a folder with a file inside where the picture was. A plain remove does not delete a
    // folder that is not empty, which makes the removal fail without touching permissions.
    rig.home.write("Avatar/avatar.png/inside", "x");
    VeskRecordingAvatarMenu failing(*rig.bubble, *rig.model);
    failing.removeImage();
    EXPECT_TRUE(rig.model->notice().has_value());
    EXPECT_TRUE(rig.bubble->panel()->isVisible());
    EXPECT_TRUE(rig.model->options().camera);

    // Clears the obstacle and leaves no picture file at all, so the next removal also shows that
    // an already missing file is no failure.
    std::filesystem::remove_all(rig.home / "Avatar" / "avatar.png");
    VeskRecordingAvatarMenu menu(*rig.bubble, *rig.model);
    menu.removeImage();
    EXPECT_FALSE(rig.bubble->panel()->isVisible());
    EXPECT_FALSE(rig.bubble->authorized());
    EXPECT_FALSE(rig.model->options().camera);
    EXPECT_FALSE(rig.model->cameraWanted());
    // Compares the pointers: the bubble must return to the very source the devices handed over,
    // not to some other empty one.
    EXPECT_EQ(rig.bubble->frames()->source(), rig.camera) << "the camera is the source again";
}

// The picture's dialog, left open as Record is pressed, comes back once the
// recording has ended and is answered then, its session gone: the picture
// becomes the avatar, and one that cannot be used is said in an alert (it
// was dropped without a word).
TEST(VeskRecordingAvatarMenu, APictureChosenAfterTheRecordingEndedIsTakenOrItsFailureSaid)
{
    const QString unusable = QStringLiteral("The selected image could not be used as an avatar.");
    // Counts by exact text and visibility, because topLevelWidgets() also lists hidden windows and
    // windows of other kinds.
    const auto alertsSaying = [&unusable] {
        int count = 0;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* alert = qobject_cast<QMessageBox*>(window); alert && alert->isVisible() && alert->text() == unusable)
                ++count;
        return count;
    };
    // The unusable picture runs first and leaves an alert, so the second pass would count it too
    // if it were not closed at the end of the first.
    for (const bool usable : { false, true }) {
        SCOPED_TRACE(usable ? "a picture" : "not a picture");
        AvatarMenuRig rig(std::vector<VeskCameraDevice> { { "/dev/video0", "Front" } });
        std::function<void(std::optional<std::filesystem::path>)> answer;
        // Keeps the answer instead of calling it, which plays a dialog that is still open.
        rig.bubble->pickImage = [&](std::function<void(std::optional<std::filesystem::path>)> done) { answer = std::move(done); };
        rig.pictures.write("bad.png", "not a picture");
        auto menu = std::make_unique<VeskRecordingAvatarMenu>(*rig.bubble, *rig.model);
        menu->chooseImage();
        ASSERT_TRUE(answer);
        // Menu and model both go before the answer arrives, so the callback may not rely on
        // either; the bubble is what remains to take the picture.
        menu.reset();
        rig.model.reset();
        answer(usable ? rig.picture() : rig.pictures / "bad.png");
        EXPECT_EQ(rig.bubble->avatar().usesImage(), usable);
        EXPECT_EQ(alertsSaying(), usable ? 0 : 1) << "the failure was not said, or said of a usable picture";
        // topLevelWidgets() returns its own list, so closing windows does not disturb the loop.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(window))
                window->close();
    }
}
