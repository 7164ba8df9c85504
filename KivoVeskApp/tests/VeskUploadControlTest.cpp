/*
 * Drives the upload control through its own buttons and menu and checks what it shows while real
 * uploads run against a local peer. Each test sets the peer's mode first, clicks, and then waits
 * with settleUntilState until the workflow reaches the expected state. Time-based changes depend
 * on the fixture's clock, which the tests advance by hand. The peers are started once for the
 * whole suite, while the control is built anew for each test.
 */
#include "UploadPeerFixture.h"

#include "KivoActions/Upload/FilebinError.h"
#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Editor/VeskBarMenu.h"
#include "KivoVeskApp/Editor/VeskUploadControl.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QStackedLayout>

using namespace kivo;
using namespace kivo::test;

namespace {

// The control end to end: its buttons and menu entries start, cancel and
// retry real uploads to the Filebin stand-in.
class VeskUploadControlFilebin : public UploadPeerTest {
protected:
    static void SetUpTestSuite() { startPeers(false); }
    static void TearDownTestSuite() { stopPeers(); }
    void SetUp() override
    {
        UploadPeerTest::SetUp();
        // A skip in the base SetUp does not end this function by itself, so it has to return here.
        // The control then stays null, which TearDown allows for.
        if (IsSkipped())
            return;
        control = VeskUploadControl::forEditor(*model, environment, &host);
        host.resize(400, 60);
        host.show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // An open confirmation is answered with Cancel first, so that no retry starts during the
        // teardown.
        if (control && control->confirmation())
            control->confirmation()->reject();
        // The control goes before the base TearDown, since it was built on the fixture's model and
        // environment. A deleted QWidget leaves its parent's child list, so host does not delete
        // it a second time.
        delete control;
        control = nullptr;
        UploadPeerTest::TearDown();
    }
    // The index tells which face is showing: 0 when idle, 1 while uploading, 2 once done. The cast
    // relies on the control's layout being a QStackedLayout.
    int page() const { return static_cast<QStackedLayout*>(control->layout())->currentIndex(); }
    void chooseMenuEntry(const QString& title)
    {
        auto menu = control->destinationMenu()->buildMenu();
        for (QAction* action : menu->actions())
            if (action->text() == title) {
                action->trigger();
                return;
            }
        // Reached only if no title matched. ADD_FAILURE records the failure but lets the test run
        // on.
        ADD_FAILURE() << "no menu entry " << title.toStdString();
    }

    QWidget host;
    VeskUploadControl* control = nullptr;
};

TEST_F(VeskUploadControlFilebin, TheMainButtonUploadsShowsProgressThenTheResultThenIdle)
{
    EXPECT_EQ(control->mainTitle(), "Upload to Filebin") << "nothing set up: automatic means Filebin";
    EXPECT_EQ(control->mainButton()->accessibleName(), "Upload to Filebin");
    EXPECT_EQ(control->width(), int(std::ceil(VeskUploadControl::controlWidth())));
    // The delay keeps the upload running long enough for the uploading page to be seen before the
    // result arrives.
    filebin->setMode({ { "delay", 1 } });
    control->mainButton()->click();
    ASSERT_TRUE(settleUntilState(VeskUploadState::Kind::uploading));
    EXPECT_EQ(page(), 1);
    EXPECT_TRUE(control->cancelButton()->isVisible());
    EXPECT_EQ(control->progressRow()->accessibleName(), "Upload to Filebin");
    ASSERT_TRUE(settleUntilState(VeskUploadState::Kind::done));
    EXPECT_EQ(page(), 2);
    EXPECT_EQ(control->resultCaption()->accessibleName(), "Link copied");
    EXPECT_EQ(control->chosenDestination(), VeskUploadDestination::filebin);
    // The result page stays until the clock has moved on five seconds; no real waiting is
    // involved.
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(page(), 0);
    EXPECT_EQ(control->mainTitle(), "Upload to Filebin");
}

TEST_F(VeskUploadControlFilebin, TheCancelButtonStopsTheUploadAtOnce)
{
    filebin->setMode({ { "delay", 2 } });
    control->mainButton()->click();
    ASSERT_TRUE(settleUntilState(VeskUploadState::Kind::uploading));
    control->cancelButton()->click();
    EXPECT_EQ(kind(), VeskUploadState::Kind::idle);
    EXPECT_EQ(page(), 0);
    // The state is checked again after the worker has ended, because a late result must neither
    // revive the cancelled upload nor put a link on the clipboard.
    finishWorker();
    EXPECT_EQ(kind(), VeskUploadState::Kind::idle);
    EXPECT_FALSE(clipboardText());
}

TEST_F(VeskUploadControlFilebin, AFailureShowsItsTextAndTheMainButtonRetries)
{
    filebin->setMode({ { "status", 403 } });
    control->mainButton()->click();
    ASSERT_TRUE(settleUntilState(VeskUploadState::Kind::failed));
    // The expected text comes from FilebinError itself, so a change of its wording does not break
    // this test.
    const QString text = QString::fromStdString(FilebinError::http(403).errorDescription());
    EXPECT_EQ(control->mainTitle(), "Upload failed · Retry");
    EXPECT_EQ(control->mainButton()->toolTip(), text);
    EXPECT_EQ(control->mainButton()->accessibleName(), "Retry upload");
    EXPECT_EQ(control->mainButton()->accessibleDescription(), text);

    // An empty mode takes back the forced 403, so the retry can succeed.
    filebin->setMode(nlohmann::json::object());
    control->mainButton()->click();
    ASSERT_TRUE(settleUntilState(VeskUploadState::Kind::done));
}

TEST_F(VeskUploadControlFilebin, AnUncertainUploadIsRetriedOnlyAfterConfirmation)
{
    // A forced status of 200 does not count as success here: the control ends in outcomeUnknown,
    // since the file may or may not have been stored.
    filebin->setMode({ { "status", 200 } });
    control->mainButton()->click();
    ASSERT_TRUE(settleUntilState(VeskUploadState::Kind::outcomeUnknown));
    filebin->setMode(nlohmann::json::object());
    EXPECT_EQ(control->mainTitle(), "Upload uncertain · Retry");
    EXPECT_EQ(control->mainButton()->toolTip(), "Upload outcome unknown. Retry may create a duplicate upload.");
    // Counted after the uncertain upload, so the checks below see only what a retry adds: 0 after
    // Cancel, exactly 1 after "Retry upload".
    const auto before = filebin->uploadCount();

    // Cancel changes nothing.
    chooseMenuEntry("Upload to Filebin");
    ASSERT_TRUE(control->confirmation());
    EXPECT_EQ(control->confirmation()->text(), "Upload outcome unknown. Retry may create a duplicate upload.");
    EXPECT_EQ(control->retryDestination(), VeskUploadDestination::filebin);
    control->confirmation()->reject();
    finishWorker();
    EXPECT_EQ(kind(), VeskUploadState::Kind::outcomeUnknown);
    EXPECT_EQ(filebin->uploadCount(), before);

    // "Retry upload" uploads again, to the destination asked for.
    control->mainButton()->click();
    ASSERT_TRUE(control->confirmation());
    QAbstractButton* retry = nullptr;
    // The button is found by its text among the dialog's buttons, and the ASSERT below keeps a
    // missing one from being clicked through a null pointer.
    for (QAbstractButton* button : control->confirmation()->buttons())
        if (button->text() == "Retry upload")
            retry = button;
    ASSERT_TRUE(retry);
    retry->click();
    ASSERT_TRUE(settleUntilState(VeskUploadState::Kind::done));
    EXPECT_EQ(filebin->uploadCount(), before + 1);
}

TEST_F(VeskUploadControlFilebin, AnR2SetupWithoutItsSecretAsksForSettingsAndKeepsR2Chosen)
{
    UploadSettings settings;
    settings.endpoint = "https://account.r2.example.test";
    settings.bucket = "shots";
    settings.accessKeyID = "AKIDEXAMPLE";
    VeskUploadWorkflow::make(setup()).config->save(settings, "", 0);
    control->refreshDestination();
    EXPECT_EQ(control->mainTitle(), "Upload to R2") << "the title does not ask for the secret";

    control->mainButton()->click();
    finishWorker();
    EXPECT_EQ(needsSettingsCount, 1);
    // R2 stays the choice although it cannot upload yet: the click asks for settings and does not
    // fall back to Filebin.
    EXPECT_EQ(kind(), VeskUploadState::Kind::idle);
    EXPECT_EQ(control->chosenDestination(), VeskUploadDestination::r2);
    control->mainButton()->click();
    finishWorker();
    EXPECT_EQ(needsSettingsCount, 2) << "every click asks again";

    // The menu's other destination uploads, and the title follows the choice.
    chooseMenuEntry("Upload to Filebin");
    ASSERT_TRUE(settleUntilState(VeskUploadState::Kind::done));
    // The title is checked after the result page has timed out and the control is idle again.
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(control->mainTitle(), "Upload to Filebin");
    EXPECT_EQ(needsSettingsCount, 2);
}

}
