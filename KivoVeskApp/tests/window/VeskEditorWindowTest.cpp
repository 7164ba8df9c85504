/*
 * Opens real editor windows through the fixture's coordinator and checks what a user would meet:
 * closing, saving, copying, cropping, resizing, crowded toolbars, alerts and refused files. A test
 * usually opens an image with openFile or coordinator->openImage, marks it changed with edit, then
 * acts through the window, a key event or a panel. It calls settle before reading results that may
 * arrive only in later turns of the event loop. Outcomes are read from the coordinator's
 * controllers, the visible alerts, the pasteboard's change count and the bytes on disk. Two free
 * functions build PNG chunks by hand, so that a header can declare a size without the pixels
 * behind it.
 */
#include "KivoVeskApp/Canvas/VeskCanvasView.h"
#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Editor/VeskBarMenu.h"
#include "KivoVeskApp/Editor/VeskCropBar.h"
#include "KivoVeskApp/Editor/VeskEditorAlerts.h"
#include "KivoVeskApp/Editor/VeskEditorOpenError.h"
#include "KivoVeskApp/Editor/VeskNumericField.h"
#include "KivoVeskApp/Editor/VeskSaveAsPanel.h"
#include "KivoVeskApp/Editor/VeskSaveOptions.h"
#include "KivoVeskApp/Editor/VeskStyleBar.h"
#include "KivoVeskApp/Editor/VeskToolbar.h"
#include "KivoVeskApp/Shell/VeskEditorKeyEquivalents.h"
#include "KivoVeskApp/tests/EditorWindowFixture.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/FileContents.h"

#include <QtCore/QBuffer>
#include <QtCore/QThread>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>

#include <fstream>
#include <unistd.h>

namespace kivo::test {
namespace {

TEST_F(EditorWindowTest, AnUntouchedImageFileClosesWithoutAQuestion)
{
    // Stays empty until the coordinator calls back, so the last check tells a callback with false
    // apart from no callback at all.
    std::optional<bool> completed;
    auto& controller = coordinator->openImage(writeImage("shot.png", { 640, 400 }),
        [&](bool output) { completed = output; });
    EXPECT_TRUE(controller.window()->isVisible());
    // Qt keeps the "[*]" placeholder in windowTitle(), where it marks the place of the modified
    // sign, so it is taken out before the names are compared.
    EXPECT_EQ(controller.window()->windowTitle().remove("[*]"), "shot.png");
    EXPECT_TRUE(controller.window()->close());
    settle();
    EXPECT_TRUE(visibleAlerts().empty());
    EXPECT_TRUE(coordinator->controllers().empty());
    EXPECT_EQ(completed, false);
}

TEST_F(EditorWindowTest, AnEditedEditorAsksOnceAndEachAnswerDoesItsPart)
{
    auto& controller = openFile();
    edit(controller);
    EXPECT_TRUE(controller.window()->isWindowModified());
    // close() returns false because the close event is refused while the question is open; the
    // window goes only after an answer that lets it go.
    EXPECT_FALSE(controller.window()->close());
    settle();
    ASSERT_EQ(visibleAlerts().size(), 1u);
    QMessageBox* alert = visibleAlerts().front();
    EXPECT_EQ(alert->text(), "Save changes to this shot?");
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    // A second press of the close button while the alert is up.
    EXPECT_FALSE(controller.window()->close());
    settle();
    EXPECT_EQ(visibleAlerts().size(), 1u);

    // Cancel has to leave no alert counted as up, since the close further down must be able to ask
    // again.
    click(*alert, "Cancel");
    settle();
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_FALSE(controller.closeAlertIsVisible());

    controller.window()->close();
    settle();
    ASSERT_EQ(visibleAlerts().size(), 1u);
    // The alert is looked up afresh: the pointer taken earlier belongs to the box that Cancel
    // dismissed and may no longer be valid.
    click(*visibleAlerts().front(), "Discard");
    settle();
    EXPECT_TRUE(coordinator->controllers().empty());
    EXPECT_EQ(savedFileCount(), 0u);
}

// Ctrl+S and Ctrl+W that another window of ours passes on while the editor
// is still the active window (the recording's bar, shown before the desktop
// hands it the keyboard) are not the editor's: it is neither saved nor
// closed. Typed in the editor, the same keys are its own.
TEST_F(EditorWindowTest, SaveAndCloseKeysSentToAnotherWindowOfOursLeaveTheActiveEditor)
{
    // Installed on the application, the filter sees key events before their receivers do,
    // including the ones sent straight to `bar` below.
    VeskEditorKeyEquivalents keys(*coordinator);
    qApp->installEventFilter(&keys);
    auto& controller = openFile();
    edit(controller);
    QWidget* editor = controller.window();
    // Activation is granted by the window manager in its own time. Without the wait the keys could
    // arrive while no editor is active, and their being ignored would prove nothing.
    editor->activateWindow();
    ASSERT_TRUE(waitWithEvents([editor] { return editor->isActiveWindow(); }));
    // Never shown, so it cannot take the activation away from the editor.
    QWidget bar;
    for (const Qt::Key key : { Qt::Key_S, Qt::Key_W }) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
        QApplication::sendEvent(&bar, &press);
    }
    settle();
    EXPECT_EQ(savedFileCount(), 0u);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(visibleAlerts().empty());

    // The same key sent to the editor does save, which shows that the silence above came from the
    // receiver and not from a filter that ignores everything.
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(waitWithEvents([this] { return savedFileCount() == 1u; })) << "Ctrl+S in the editor saved nothing";
    qApp->removeEventFilter(&keys);
}

TEST_F(EditorWindowTest, SaveInTheAlertWritesAQuickSaveAndCloses)
{
    // Closing after a save is on, yet the alert's Save leaves the closing to
    // the review: one file, one close.
    defaults->setBool(VeskSettingsStore::closeAfterKey(VeskOutputKind::save), true);
    auto& controller = openFile();
    edit(controller);
    controller.window()->close();
    settle();
    ASSERT_EQ(visibleAlerts().size(), 1u);
    click(*visibleAlerts().front(), "Save");
    settle();
    EXPECT_EQ(savedFileCount(), 1u);
    EXPECT_TRUE(coordinator->controllers().empty());
}

TEST_F(EditorWindowTest, CloseIsRefusedAndQuitReviewWaitsWhileSaveAsIsAttached)
{
    auto& controller = openFile();
    edit(controller);
    // The panel is opened and left unanswered: while it is up it blocks both the close and the
    // quit review.
    controller.saveAs(Qt::NoModifier);
    ASSERT_TRUE(controller.saveAsPanel());
    EXPECT_TRUE(controller.saveAsPanel()->isVisible());
    EXPECT_FALSE(controller.window()->close());
    settle();
    EXPECT_TRUE(visibleAlerts().empty());
    // Has three states: empty while the review still waits, then true or false once it has
    // answered.
    std::optional<bool> answer;
    coordinator->reviewUnsavedEditors([&](bool ok) { answer = ok; });
    settle();
    EXPECT_EQ(answer, std::nullopt) << "the review waits for the panel";
    EXPECT_TRUE(visibleAlerts().empty());
    // Rejecting the panel saves nothing, so the edit is still unsaved and the waiting review moves
    // on to its question.
    controller.saveAsPanel()->reject();
    settle();
    ASSERT_EQ(visibleAlerts().size(), 1u) << "the panel cancelled, the unsaved question comes";
    click(*visibleAlerts().front(), "Cancel");
    settle();
    EXPECT_EQ(answer, false);
}

TEST_F(EditorWindowTest, SaveAsRenamesOnFormatChangeAndWritesTheFrozenDocument)
{
    auto& controller = openFile({ 300, 200 });
    edit(controller);
    controller.saveAs(Qt::NoModifier);
    VeskSaveAsPanel* panel = controller.saveAsPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->nameField().endsWith(".png"));
    // isVisibleTo tells whether the row would show together with the panel, so the answer does not
    // depend on the panel being on screen yet.
    EXPECT_FALSE(panel->accessory()->qualityRow()->isVisibleTo(panel));
    // Choosing another format rewrites the suffix of the name already in the field, and brings up
    // the quality row that PNG had hidden.
    panel->accessory()->formatPicker()->setCurrentIndex(1);
    EXPECT_TRUE(panel->nameField().endsWith(".jpg")) << panel->nameField().toStdString();
    EXPECT_TRUE(panel->accessory()->qualityRow()->isVisibleTo(panel));
    EXPECT_EQ(panel->accessory()->qualityLabel()->text(), "90 %");
    const auto target = folder.path() / "out.jpg";
    panel->selectFile(QString::fromStdString(target.string()));
    // The call goes through QDialog, where accept() is public. It is virtual, so the panel's own
    // handling still runs.
    static_cast<QDialog*>(panel)->accept();
    settle();
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_FALSE(controller.model().hasUnsavedChanges());
    // JPEG by its own bytes, not by what a decoder makes of them.
    EXPECT_EQ(readFile(target).substr(0, 3), std::string("\xFF\xD8\xFF", 3));
    QImage written(QString::fromStdString(target.string()));
    EXPECT_EQ(written.size(), QSize(300, 200));
}

TEST_F(EditorWindowTest, SaveAsOpensInTheQuickSaveFolderAndTheFileNameAlwaysNamesItsFormat)
{
    struct Case {
        const char* typed;
        int format; // index in the Format picker
        // The file expected on disk, which differs from the typed name wherever the suffix did not
        // fit the format.
        const char* written;
        std::string magic;
        // Where the magic starts: 0 for PNG and JPEG, 8 for WebP, whose RIFF container puts a
        // four-byte tag and a four-byte length first.
        std::size_t magicAt;
    };
    const std::string png("\x89PNG\r\n\x1a\n", 8);
    // A missing suffix is added, a wrong one is replaced, and one that fits stays as typed,
    // capitals included. The ".2" of "v1.2" does not count as an image suffix, so ".webp" goes
    // after it instead of replacing it.
    const Case cases[] = {
        { "diagram", 0, "diagram.png", png, 0 },
        { "pic.jpg", 0, "pic.png", png, 0 },
        { "photo.JPEG", 1, "photo.JPEG", std::string("\xFF\xD8\xFF", 3), 0 },
        { "v1.2", 3, "v1.2.webp", "WEBP", 8 },
    };
    auto& controller = openFile({ 120, 80 });
    for (const Case& c : cases) {
        // Each round needs a new change: the save before it cleared the unsaved mark, and the
        // check at the end of the loop would otherwise pass by itself.
        edit(controller);
        controller.saveAs(Qt::NoModifier);
        VeskSaveAsPanel* panel = controller.saveAsPanel();
        ASSERT_TRUE(panel);
        // Checked in each round, so a panel opened after an earlier save must start in this folder
        // too.
        EXPECT_EQ(std::filesystem::path(panel->directory().absolutePath().toStdString()), saves()) << c.typed;
        panel->accessory()->formatPicker()->setCurrentIndex(c.format);
        panel->selectFile(QString::fromStdString((folder.path() / c.typed).string()));
        static_cast<QDialog*>(panel)->accept();
        settle();
        const auto written = folder.path() / c.written;
        ASSERT_TRUE(std::filesystem::is_regular_file(written)) << c.typed;
        EXPECT_EQ(readFile(written).substr(c.magicAt, c.magic.size()), c.magic) << c.typed;
        // "photo.JPEG" is written under the name typed and is left out here; for the others, no
        // second file may remain under the typed name.
        if (std::string(c.typed) != c.written)
            EXPECT_FALSE(std::filesystem::exists(folder.path() / c.typed)) << c.typed;
        EXPECT_FALSE(controller.model().hasUnsavedChanges()) << c.typed;
    }
}

TEST_F(EditorWindowTest, CopyClosesTheEditorWhenClosingAfterCopyIsOnUnlessAltIsHeld)
{
    defaults->setBool(VeskSettingsStore::closeAfterKey(VeskOutputKind::copy), true);
    auto& controller = openFile({ 200, 100 });
    edit(controller);
    // The press with Alt has to come first: it copies and keeps the editor. In the other order the
    // plain copy would close the editor and leave nothing to send the second key to.
    QKeyEvent keepOpen(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier, "c");
    QApplication::sendEvent(&controller.canvas(), &keepOpen);
    settle();
    ASSERT_EQ(coordinator->controllers().size(), 1u);
    // A copy counts as output, so it clears the unsaved mark just as a save does. That is also why
    // the closing copy below brings up no question.
    EXPECT_FALSE(controller.model().hasUnsavedChanges());
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
    QApplication::sendEvent(&controller.canvas(), &copy);
    settle();
    EXPECT_TRUE(coordinator->controllers().empty());
    EXPECT_TRUE(visibleAlerts().empty());
}

TEST_F(EditorWindowTest, CropModeRaisesTheTopBarAndFitsTheWholeCanvas)
{
    auto& controller = openFile({ 3000, 2000 });
    // The window manager answers the first map and the resize in its own time on
    // a busy machine, and a late answer to the map can undo the resize: ask again
    // until the size has held for a while.
    for (int i = 0, held = 0; i < 500 && held < 20; ++i) {
        // One pass sleeps 10 ms besides the event work, so 20 held passes mean at least 200 ms at
        // the right height, and 500 passes end the wait after five seconds or a little more.
        if (controller.window()->height() != 800) {
            controller.window()->resize(1200, 800);
            // A height that was undone starts the count again, since only an unbroken run shows
            // that the window manager has finished.
            held = 0;
        } else {
            ++held;
        }
        settle();
        QThread::msleep(10);
    }
    ASSERT_EQ(controller.window()->height(), 800);
    EXPECT_EQ(controller.window()->topBarHeight(), 48);
    controller.model().setActiveTool(VeskToolKind::crop);
    EXPECT_EQ(controller.window()->topBarHeight(), 93);
    EXPECT_TRUE(controller.cropHairline().isVisibleTo(controller.window()));
    EXPECT_TRUE(controller.toolbar().cropBar()->isVisibleTo(controller.window()));
    const QSize viewport = controller.scrollArea().maximumViewportSize();
    // The viewport gives up the height that the crop bar takes: 800 - 93 - 44 leaves 663, where 93
    // is the raised top bar checked above.
    EXPECT_EQ(viewport.height(), 800 - 93 - 44);
    // The smaller ratio wins, so that both sides fit after 24 is taken off each. The height gives
    // (663 - 24) / 2000 = 0.3195; a viewport 1200 wide would give 1176 / 3000 = 0.392, so there
    // the height decides.
    const double expected = std::min((viewport.width() - 24) / 3000.0, (viewport.height() - 24) / 2000.0);
    EXPECT_NEAR(controller.model().zoom(), expected, 1e-9);
    // Applying ends crop mode, so the bar drops back to its former height and the hairline goes
    // with it.
    controller.toolbar().cropBar()->apply();
    EXPECT_EQ(controller.window()->topBarHeight(), 48);
    EXPECT_FALSE(controller.cropHairline().isVisibleTo(controller.window()));
}

TEST_F(EditorWindowTest, CropFieldsCommitOnReturnClampAndDropUnsubmittedText)
{
    auto& controller = openFile({ 400, 300 });
    controller.model().setActiveTool(VeskToolKind::crop);
    VeskNumericField* width = controller.toolbar().cropBar()->widthField();
    // A new crop session covers the whole canvas, so the field starts at the image's own width.
    EXPECT_EQ(width->text(), "400");
    // Selecting first makes the typed text replace the old number. Nothing is submitted here: the
    // caller presses Return, or leaves it out on purpose.
    const auto type = [&](const char* text) {
        width->selectAll();
        QTest::keyClicks(width, text);
    };
    type("250");
    QTest::keyClick(width, Qt::Key_Return);
    EXPECT_EQ(controller.model().cropSession()->rect.width(), 250);
    EXPECT_EQ(width->text(), "250");
    type("99999");
    QTest::keyClick(width, Qt::Key_Return);
    EXPECT_EQ(controller.model().cropSession()->rect.width(), 400) << "clamped to the canvas";
    // Text that is no number changes nothing, and the field goes back to the last width that was
    // accepted.
    type("abc");
    QTest::keyClick(width, Qt::Key_Return);
    EXPECT_EQ(width->text(), "400");
    type("123");
    // The event is sent by hand, so the result does not depend on which window has the keyboard.
    // The field must restore its text here and not commit 123, which the crop width below
    // confirms.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(width, &out);
    EXPECT_EQ(width->text(), "400") << "leaving the field drops what was typed";
    EXPECT_EQ(controller.model().cropSession()->rect.width(), 400);
}

TEST_F(EditorWindowTest, ResizingKeepsAFittedImageFittedAndAManualZoomAlone)
{
    auto& controller = openFile({ 3000, 2000 });
    controller.window()->resize(1000, 700);
    // Read directly after the resize, with no settle between, so the fit has to follow within the
    // resize itself.
    const double small = controller.model().zoom();
    controller.window()->resize(1600, 1000);
    EXPECT_GT(controller.model().zoom(), small);
    EXPECT_LE(controller.model().zoom(), 1);
    EXPECT_TRUE(controller.model().fitsWindow());
    // Setting a zoom by hand ends the fitting. The comparison after the next resize is exact
    // because nothing should compute the value again.
    controller.canvas().setZoom(0.5, false);
    controller.window()->resize(1100, 760);
    EXPECT_EQ(controller.model().zoom(), 0.5);
}

// Tall captures give windows at the height limit, so a few cascade steps
// reach the screen's bottom: every window's whole frame, the window
// manager's title bar included, stays on the screen. The cascade runs on
// from earlier editors; within six steps it comes back to the corner and
// walks down to its last place again.
TEST_F(EditorWindowTest, CascadedEditorsKeepTheirWholeFrameOnTheScreen)
{
    // The same file is opened seven times and no editor is closed in between, so the windows pile
    // up as the cascade moves on.
    const auto tall = writeImage("tall.png", { 1000, 2000 });
    for (int i = 0; i < 7; ++i) {
        auto& controller = coordinator->openImage(tall);
        QWidget& window = *controller.window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The margins are known only once the window manager has framed the window. Before that
        // frameGeometry() is just the client area, and a title bar beyond the screen edge would go
        // unnoticed.
        ASSERT_TRUE(waitWithEvents([&] { return !window.windowHandle()->frameMargins().isNull(); }))
            << "the window manager framed no window";
        const QRect available = window.screen()->availableGeometry();
        const QRect frame = window.frameGeometry();
        EXPECT_TRUE(available.contains(frame)) << "editor " << i << ": frame " << frame.x() << "," << frame.y() << " "
                                               << frame.width() << "x" << frame.height() << " beyond "
                                               << available.width() << "x" << available.height();
    }
}

TEST_F(EditorWindowTest, ANarrowToolbarGivesUpToolsButNeverTheActiveOne)
{
    auto& controller = openFile();
    VeskToolbar& toolbar = controller.toolbar();
    // Chosen before the bar shrinks, because the layout must treat the active tool as one it may
    // not drop.
    controller.model().setActiveTool(VeskToolKind::number);
    toolbar.resize(560, 48);
    // Called directly, so the new arrangement is in place for the checks whether or not a resize
    // event has been delivered.
    toolbar.arrange();
    EXPECT_FALSE(toolbar.arrangement().overflow.empty());
    EXPECT_TRUE(toolbar.moreTools()->isVisibleTo(&toolbar));
    EXPECT_TRUE(toolbar.toolButton(VeskToolKind::number)->isVisibleTo(&toolbar));
    EXPECT_FALSE(toolbar.toolButton(VeskToolKind::addImage)->isVisibleTo(&toolbar));
    auto menu = toolbar.moreTools()->buildMenu();
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().front()->text(), "Add image");
    // Every button stays inside the bar, left of Save as.
    for (VeskToolKind kind : allVeskToolKinds) {
        auto* button = toolbar.toolButton(kind);
        // Tools that moved into the menu are skipped: a hidden button's geometry says nothing
        // about the current layout.
        if (button->isVisibleTo(&toolbar))
            EXPECT_LE(button->geometry().right(), toolbar.saveAsButton()->geometry().left()) << rawValue(kind);
    }
}

TEST_F(EditorWindowTest, CtrlCCopiesFromTheCanvasABarAndAChildPopover)
{
    auto& controller = openFile({ 200, 100 });
    // The count is taken again before each new key, so a rise can come only from the key just sent
    // and not from an earlier copy.
    const auto before = pasteboard.changeCount();
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
    QApplication::sendEvent(&controller.canvas(), &copy);
    EXPECT_GT(pasteboard.changeCount(), before);

    const auto afterCanvas = pasteboard.changeCount();
    // A new event for each receiver, since an event object keeps the accepted state that its last
    // handling left behind.
    QKeyEvent fromBar(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
    QApplication::sendEvent(controller.toolbar().saveAsButton(), &fromBar);
    EXPECT_GT(pasteboard.changeCount(), afterCanvas);

    const auto afterBar = pasteboard.changeCount();
    // Its own top-level popup, yet a child of the editor window; that parent link is what ties the
    // key press to the editor.
    QWidget popover(controller.window(), Qt::Popup);
    popover.resize(100, 40);
    popover.show();
    QKeyEvent fromPopover(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
    QApplication::sendEvent(&popover, &fromPopover);
    EXPECT_GT(pasteboard.changeCount(), afterBar);
    popover.hide();

    const auto afterPopover = pasteboard.changeCount();
    QKeyEvent shifted(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, "C");
    QApplication::sendEvent(controller.toolbar().saveAsButton(), &shifted);
    EXPECT_EQ(pasteboard.changeCount(), afterPopover) << "Ctrl+Shift+C passes on";
    // A window without a parent belongs to no editor, so the same key must leave the pasteboard
    // alone even while an editor is open.
    QWidget stranger;
    stranger.show();
    QKeyEvent elsewhere(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
    QApplication::sendEvent(&stranger, &elsewhere);
    EXPECT_EQ(pasteboard.changeCount(), afterPopover);
}

TEST_F(EditorWindowTest, AnErrorAlertOverSaveAsIsAppModalAboveItAndDismissable)
{
    auto& controller = openFile();
    controller.saveAs(Qt::NoModifier);
    ASSERT_TRUE(controller.saveAsPanel());
    // The alert picks its parent by whether a sheet is attached, so this has to hold before it is
    // presented.
    ASSERT_TRUE(controller.window()->hasAttachedSheet());
    // A QPointer, because the box may delete itself once dismissed; the check after the click
    // accepts either a null pointer or a hidden box.
    QPointer<QMessageBox> alert = presentErrorAlert(std::runtime_error("Disk full"), controller.window());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(alert->parentWidget(), controller.saveAsPanel()) << "a transient of the dialog that is up";
    EXPECT_TRUE(alert->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(QApplication::activeModalWidget(), alert.data()) << "it takes input, the panel under it does not";
    alert->button(QMessageBox::Ok)->click();
    settle();
    EXPECT_TRUE(alert.isNull() || !alert->isVisible());
    // Without another dialog it is a sheet on the window.
    controller.saveAsPanel()->reject();
    settle();
    QPointer<QMessageBox> sheet = presentErrorAlert(std::runtime_error("Disk full"), controller.window());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), controller.window());
}

TEST_F(EditorWindowTest, AColourNoticeShowsOverTheWindowAndGoes)
{
    auto& controller = openFile();
    controller.model().presentColorNotice("Copied #FF5A4E");
    QLabel* notice = nullptr;
    // The notice is found by its text among the window's labels. If none matches, the pointer
    // stays null and the test stops before using it.
    for (auto* label : controller.window()->findChildren<QLabel*>()) {
        if (label->text() == "Copied #FF5A4E")
            notice = label;
    }
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    // Moves the fixture's clock and not real time. No events are processed before the next check,
    // so the notice must hide within this call.
    clock.advance(std::chrono::seconds(3));
    EXPECT_FALSE(notice->isVisible());
}

// Computes the CRC-32 that closes each PNG chunk: the register starts as all ones, takes in one
// byte at a time and is inverted at the end. Over the bytes "IEND" alone it gives 0xAE426082.
std::uint32_t pngCrc(const std::string& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        // One round for each bit, lowest first. 0u - (crc & 1u) is all ones when the low bit is
        // set and zero otherwise, so the polynomial is mixed in only for a set bit, without a
        // branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// Puts the highest byte first, the order in which PNG and JPEG store numbers: 60000 is 0xEA60 and
// becomes 00 00 EA 60.
std::string bigEndian(std::uint32_t value)
{
    return { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
}

TEST_F(EditorWindowTest, ALinkOpensItsOwnFileAndAnyOtherLinkSaysItIsALink)
{
    const auto own = writeImage("own.png", { 120, 80 });
    const auto foreign = writeImage("foreign.png", { 120, 80 });
    // Giving a file to another user takes privileges that an ordinary run lacks. The call then
    // fails and the case that needs it is left out below.
    const bool foreignOwned = ::chown(foreign.c_str(), 65534, 65534) == 0;
    std::filesystem::create_directory(folder.path() / "pictures.png");
    struct Case {
        const char* link;
        std::filesystem::path target;
        bool opens;
    };
    std::vector<Case> cases {
        { "to-own.png", own, true },
        { "to-folder.png", folder.path() / "pictures.png", false },
        { "broken.png", folder.path() / "gone.png", false },
    };
    if (foreignOwned)
        cases.push_back({ "to-foreign.png", foreign, false }); // another user's file
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const auto link = folder.path() / c.link;
        // Creating a link does not look at its target, so the one to "gone.png" can be made
        // although nothing is there.
        std::filesystem::create_symlink(c.target, link);
        if (c.opens) {
            auto& controller = coordinator->openImage(link);
            // The title carries the link's name and not that of the file it leads to.
            EXPECT_EQ(controller.window()->windowTitle().remove("[*]"), QString::fromUtf8(c.link));
            EXPECT_EQ(controller.model().document().layers.at(0).image.size(), QSize(120, 80));
            continue;
        }
        try {
            coordinator->openImage(link);
            // Records the failure without leaving the test, so the remaining links are still
            // tried.
            ADD_FAILURE() << "opened";
        } catch (const VeskEditorOpenError& error) {
            EXPECT_EQ(error.errorCase(), VeskEditorOpenError::Case::link);
            EXPECT_EQ(std::string(error.what()), "The file \"" + std::string(c.link)
                    + "\" couldn\u2019t be opened because it is a link. Links are opened only when they lead to a file of your own.");
        }
    }
    // Just the editor from "to-own.png": a refused link must not leave a controller behind.
    EXPECT_EQ(coordinator->controllers().size(), 1u);
}

TEST_F(EditorWindowTest, AnImageBeyondThePixelBudgetIsRefusedBeforeDecoding)
{
    // A PNG that declares 60,000 x 60,000 pixels (14 GB decoded) and carries
    // no pixel data at all.
    const auto chunk = [](const std::string& type, const std::string& data) {
        // The length counts the data alone, while the CRC covers type and data, so those two are
        // joined first. With correct sums the file cannot be turned down for a damaged chunk
        // instead of for its size.
        const std::string body = type + data;
        return bigEndian(std::uint32_t(data.size())) + body + bigEndian(pngCrc(body));
    };
    // The header gives width and height, then depth 8 and colour type 6 (RGBA): 60,000 x 60,000 x
    // 4 is 14.4 billion bytes. The explicit length 5 keeps the three zero bytes, at which a plain
    // C string would end.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8)
        + chunk("IHDR", bigEndian(60000) + bigEndian(60000) + std::string("\x08\x06\x00\x00\x00", 5))
        + chunk("IDAT", "") + chunk("IEND", "");
    const auto path = folder.write("bomb.png", png);
    try {
        coordinator->openImage(path);
        FAIL() << "opened";
    } catch (const VeskEditorOpenError& error) {
        EXPECT_EQ(error.errorCase(), VeskEditorOpenError::Case::tooLarge);
    }
    // A JPEG whose frame header declares 60,000 x 60,000 behind 128 KiB of
    // metadata is refused the same way.
    QByteArray encoded;
    {
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImage(16, 16, QImage::Format_RGB32).save(&buffer, "JPEG");
    }
    std::string jpeg = encoded.toStdString();
    // FF C0 marks a baseline frame header. Two length bytes and one precision byte follow the
    // marker, so the height and then the width start at frame + 5.
    const std::size_t frame = jpeg.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    // JPEG sizes have 16 bits, so only the lower half of each number goes in: EA 60 twice, over
    // exactly the four bytes of height and width.
    jpeg.replace(frame + 5, 4, bigEndian(60000).substr(2) + bigEndian(60000).substr(2));
    std::string metadata;
    // A segment's length includes its own two bytes: FF FF is 65535, which is 2 + 65533 bytes of
    // filling. With the marker one segment takes 65537 bytes, and two take 131074, just over 128
    // KiB.
    for (int i = 0; i < 2; ++i)
        metadata += std::string("\xFF\xEF\xFF\xFF", 4) + std::string(65533, 'm');
    // Goes in right behind the two-byte start marker. This comes after the sizes are patched,
    // because it moves the frame header and `frame` would no longer point to it.
    jpeg.insert(2, metadata);
    const auto deepBomb = folder.write("bomb.jpg", jpeg);
    try {
        coordinator->openImage(deepBomb);
        FAIL() << "opened";
    } catch (const VeskEditorOpenError& error) {
        EXPECT_EQ(error.errorCase(), VeskEditorOpenError::Case::tooLarge);
    }
    // The suffix promises a PNG but the content is text, so the error must come from the bytes and
    // not from the name.
    const auto text = folder.write("notes.png", "not an image");
    try {
        coordinator->openImage(text);
        FAIL() << "opened";
    } catch (const VeskEditorOpenError& error) {
        EXPECT_EQ(error.errorCase(), VeskEditorOpenError::Case::unreadable);
    }
    EXPECT_TRUE(coordinator->controllers().empty());
}

TEST_F(EditorWindowTest, QuitReviewStopsAtTheFirstRefusal)
{
    // Left unedited, so the review passes over it without a question. The reference is used after
    // two more editors open, which relies on the coordinator keeping its controllers in place.
    auto& first = openFile();
    auto& second = coordinator->openImage(writeImage("b.png", { 300, 200 }));
    auto& third = coordinator->openImage(writeImage("c.png", { 300, 200 }));
    edit(second);
    edit(third);
    EXPECT_TRUE(coordinator->hasUnsavedEditors());
    std::optional<bool> answer;
    coordinator->reviewUnsavedEditors([&](bool ok) { answer = ok; });
    settle();
    EXPECT_FALSE(first.closeAlertIsVisible());
    ASSERT_TRUE(second.closeAlertIsVisible());
    click(*second.closeAlert(), "Cancel");
    settle();
    // One refusal answers the whole review with false, although another unsaved editor was still
    // waiting.
    EXPECT_EQ(answer, false);
    EXPECT_FALSE(third.closeAlertIsVisible()) << "the third editor is never asked";
}

}
}
