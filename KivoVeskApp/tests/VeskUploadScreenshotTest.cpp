/*
 * Renders a real editor window off its widgets and checks the upload control, its toast and its
 * confirmation by counting pixels of the theme's colours. The first test sets the status directly,
 * so no upload runs and each state can be pictured at once. The other tests cover the life of a
 * toast and what closing the editor does to a running upload. They call settle() after changes so
 * that pending events are handled before anything is checked.
 */
#include "KivoActions/Upload/FilebinError.h"
#include "KivoVeskApp/Editor/VeskBottomBar.h"
#include "KivoVeskApp/Editor/VeskUploadControl.h"
#include "KivoVeskApp/Editor/VeskUploadToast.h"
#include "KivoVeskApp/EditorModel/VeskUploadStatus.h"
#include "KivoVeskApp/EditorModel/VeskUploadWorkflow.h"
#include "workflow/TaskCancellation.h"
#include "KivoVeskApp/tests/EditorWindowFixture.h"
#include "PlissaCore/PlissaChrome.h"

#include <QtCore/QUrl>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMessageBox>

#include <cstdlib>

namespace kivo::test {
namespace {

// The bottom bar of an editor with its upload control in each state, drawn
// as the window draws it (kept as pictures when KIVO_SCREENSHOT_DIR is set).
class VeskUploadScreenshotTest : public EditorWindowTest {
protected:
    VeskEditorWindowController& editor()
    {
        QImage image(1200, 700, QImage::Format_RGB32);
        image.fill(QColor(94, 129, 244));
        // The coordinator hands out a reference; the tests reach the window, the bottom bar and
        // the upload control through it.
        auto& controller = coordinator->openEditor(VeskDocument(image, 1), QStringLiteral("Capture"), true);
        controller.window()->resize(1000, 640);
        settle();
        return controller;
    }
    // The window's lower part with the windows over it (toast, dialog) painted in.
    static QImage lowerPart(VeskEditorWindowController& controller, std::initializer_list<QWidget*> over = {})
    {
        QWidget* window = controller.window();
        // grab() draws the window and its children only. The toast and the dialog are windows of
        // their own, so they are painted in below at their offset from this window.
        QImage shot = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        {
            QPainter painter(&shot);
            for (QWidget* widget : over)
                if (widget)
                    painter.drawImage(widget->pos() - window->pos(), widget->grab().toImage());
        }
        // Keeps the last 220 rows: a window 640 high is cut at 420. A lower window is kept whole.
        const int top = std::max(0, shot.height() - 220);
        return shot.copy(0, top, shot.width(), shot.height() - top);
    }
    static void keep(const QImage& image, const char* name)
    {
        // Without the variable nothing is saved, while the pixel checks still run on the picture
        // in memory.
        if (const char* dir = std::getenv("KIVO_SCREENSHOT_DIR"))
            image.save(QString::fromLocal8Bit(dir) + "/" + name);
    }
    // How many pixels of `region` lie within 40 (per channel) of `colour`.
    static int pixelsNear(const QImage& image, QRect region, QColor colour)
    {
        int count = 0;
        // Cutting the region to the picture keeps pixelColor within bounds. A region wholly
        // outside becomes empty and counts 0.
        region &= image.rect();
        // QRect's bottom() and right() name the last row and column inside the rectangle, hence
        // the <= in both loops.
        for (int y = region.top(); y <= region.bottom(); ++y)
            for (int x = region.left(); x <= region.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // All three channels must differ by less than 40, so a difference of 39 counts and
                // one of 40 does not. The bool adds 1 or 0.
                count += std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40
                    && std::abs(c.blue() - colour.blue()) < 40;
            }
        return count;
    }
    // The control's rectangle in the lower-part picture.
    static QRect controlRect(VeskEditorWindowController& controller)
    {
        QWidget* window = controller.window();
        QWidget* control = &controller.uploadControl();
        const QRect inWindow(control->mapTo(window, QPoint(0, 0)), control->size());
        // Takes off the same top as lowerPart does, so both must use the same 220. In a window 640
        // high, a control at y 590 lies at y 170 in the picture. The sums take one picture pixel
        // per widget unit.
        return inWindow.translated(0, -std::max(0, window->height() - 220));
    }
};

TEST_F(VeskUploadScreenshotTest, EveryStateOfTheUploadControlInTheBottomBar)
{
    auto& controller = editor();
    VeskUploadControl& control = controller.uploadControl();
    VeskUploadStatus& status = control.status();
    ASSERT_TRUE(control.isVisibleTo(controller.window()));
    EXPECT_TRUE(controller.bottomBar().isAncestorOf(&control));

    // Idle: the split button on its hairline tile, the upload symbol in ink.
    QImage idle = lowerPart(controller);
    keep(idle, "upload-idle.png");
    // Measured once and used for all the states below, which relies on the control keeping its
    // place and size.
    const QRect rect = controlRect(controller);
    EXPECT_EQ(rect.width(), int(std::ceil(VeskUploadControl::controlWidth())));
    // The inset leaves out the tile's edge and the 36 pixels at its right, so that the count comes
    // from the title and the symbol.
    EXPECT_GT(pixelsNear(idle, rect.adjusted(4, 4, -36, -4), PlissaChrome::ink().color()), 20) << "title and symbol";
    EXPECT_EQ(pixelsNear(idle, rect, PlissaChrome::danger().color()), 0);

    // Uploading: the ring's arc in the accent colour, the percent beside it.
    status.setState(VeskUploadState::uploading(0.42));
    settle();
    QImage uploading = lowerPart(controller);
    keep(uploading, "upload-progress.png");
    // Only the left half is searched, where the ring is drawn.
    EXPECT_GT(pixelsNear(uploading, rect.adjusted(0, 0, -rect.width() / 2, 0), PlissaChrome::accent().color()), 10);

    // Done: the caption and the toast over the editor's lower right.
    status.setState(VeskUploadState::done(std::string("https://filebin.net/8xq2m4n7k1p0zr5t6w3y")));
    // Setting the state by hand brings up no toast in this test, so it is presented here with the
    // same link.
    auto* toast = VeskUploadToast::present(QStringLiteral("https://filebin.net/8xq2m4n7k1p0zr5t6w3y"), controller.window(), clock);
    ASSERT_TRUE(toast);
    settle();
    EXPECT_EQ(toast->pos(), VeskUploadToast::origin(controller.window()->frameGeometry()));
    QImage done = lowerPart(controller, { toast });
    keep(done, "upload-done-toast.png");
    EXPECT_GT(pixelsNear(done, rect, PlissaChrome::success().color()), 10) << "the caption's check mark";
    // The same shift as in controlRect: from screen to window, then up by the part that was cut
    // off.
    const QRect toastRect(toast->pos() - controller.window()->pos() - QPoint(0, std::max(0, controller.window()->height() - 220)), toast->size());
    EXPECT_GT(pixelsNear(done, toastRect, PlissaChrome::accentText().color()), 10) << "the link";
    // Five seconds close the toast before the next picture.
    clock.advance(std::chrono::seconds(5));
    settle();

    // Failed: the retry symbol in the danger colour, Filebin's text as tooltip.
    status.setState(VeskUploadState::failed(FilebinError::http(429).errorDescription()));
    settle();
    QImage failed = lowerPart(controller);
    keep(failed, "upload-failed.png");
    EXPECT_GT(pixelsNear(failed, rect, PlissaChrome::danger().color()), 10);
    EXPECT_EQ(control.mainButton()->toolTip().toStdString(), FilebinError::http(429).errorDescription());

    // Uncertain: the same tile, and the confirmation before a retry.
    status.setState(VeskUploadState::outcomeUnknown());
    // In the uncertain state the main action opens the confirmation and leaves the state as it is.
    control.mainAction();
    settle();
    ASSERT_TRUE(control.confirmation());
    QMessageBox* confirmation = control.confirmation();
    // Places the dialog 24 from the window's right edge and 60 above its bottom, so that it
    // reaches into the 220 rows that are kept.
    confirmation->move(controller.window()->pos() + QPoint(controller.window()->width() - confirmation->width() - 24,
                                                        controller.window()->height() - confirmation->height() - 60));
    settle();
    QImage uncertain = lowerPart(controller, { confirmation });
    keep(uncertain, "upload-uncertain.png");
    keep(confirmation->grab().toImage(), "upload-uncertain-confirmation.png");
    EXPECT_GT(pixelsNear(uncertain, rect, PlissaChrome::danger().color()), 10);
    EXPECT_EQ(status.state(), VeskUploadState::outcomeUnknown()) << "nothing starts before the answer";
    confirmation->reject();
    settle();
}

TEST_F(VeskUploadScreenshotTest, ToastsTellLinksFromKeysAndCloseAfterFiveSeconds)
{
    auto& controller = editor();
    struct Case {
        QString text;
        bool link;
    };
    // The scheme is compared without regard to case. Only http and https make a link; an object
    // key or an ftp address is announced as a key.
    const Case cases[] = { { "https://cdn.example.test/shots/a.png", true }, { "HTTPS://EXAMPLE.TEST/X", true },
        { "shots/3f2a/Kivo Vesk.png", false }, { "ftp://example.test/a.png", false } };
    for (const auto& c : cases) {
        VeskUploadToast toast(c.text, controller.window());
        EXPECT_EQ(toast.isLink(), c.link) << c.text.toStdString();
        EXPECT_EQ(toast.title(), c.link ? "Link copied" : "Key copied");
        // A key has nothing to open, so its toast has no link button at all.
        EXPECT_EQ(toast.linkButton() != nullptr, c.link);
    }

    QUrl opened;
    // The QPointer turns null when the toast is destroyed, which is how its end is seen below. The
    // link is 20 + 300 = 320 characters long, and the callback receives the URL in place of a
    // browser.
    QPointer<VeskUploadToast> toast = VeskUploadToast::present(QStringLiteral("https://filebin.net/") + QString(300, 'x'),
        controller.window(), clock, [&](const QUrl& url) { opened = url; });
    ASSERT_TRUE(toast);
    settle();
    static_cast<QAbstractButton*>(toast->linkButton())->click();
    EXPECT_EQ(opened.toString().left(20), "https://filebin.net/");
    EXPECT_TRUE(toast->isVisible()) << "a click opens the link without closing the toast";
    // The window moves: the toast follows it.
    controller.window()->move(controller.window()->pos() + QPoint(40, 30));
    settle();
    EXPECT_EQ(toast->pos(), VeskUploadToast::origin(controller.window()->frameGeometry()));
    // One millisecond before the limit the toast must still be up; the next one closes it.
    clock.advance(std::chrono::milliseconds(4999));
    EXPECT_TRUE(toast && toast->isVisible());
    clock.advance(std::chrono::milliseconds(1));
    settle();
    EXPECT_FALSE(toast) << "closed and gone after five seconds";

    // A toast whose window closes first goes with it; its timer then does nothing.
    QPointer<VeskUploadToast> orphan = VeskUploadToast::present(QStringLiteral("key"), controller.window(), clock);
    controller.window()->close();
    settle();
    // Moves past the toast's five seconds after its window has closed, so a timer still holding
    // the toast would show up here.
    clock.advance(std::chrono::seconds(5));
    settle();
    EXPECT_FALSE(orphan);
    // Without a window there is nothing to attach to, and present() returns null.
    EXPECT_EQ(VeskUploadToast::present(QStringLiteral("key"), nullptr, clock), nullptr);
}

TEST_F(VeskUploadScreenshotTest, ClosingTheEditorCancelsItsRunningUpload)
{
    auto& controller = editor();
    VeskUploadStatus& status = controller.uploadControl().status();
    auto task = std::make_shared<TaskCancellation>();
    // A bare cancellation object stands for the running upload; no worker is needed to see whether
    // the close reaches it.
    status.setTask(task);
    status.setState(VeskUploadState::uploading(0.3));
    const QUuid before = status.attempt();
    // The status may be destroyed along with the editor, so after the close it is reached through
    // a QPointer that would turn null.
    QPointer<VeskUploadStatus> watched = &status;
    controller.window()->close();
    // The editor is let go later; at its close the upload is already reset.
    ASSERT_TRUE(watched);
    EXPECT_TRUE(task->isCancelled());
    EXPECT_EQ(watched->state(), VeskUploadState::idle());
    EXPECT_NE(watched->attempt(), before) << "a late result of the old attempt changes nothing";
    settle();
}

}
}
