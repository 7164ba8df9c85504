/*
 * Runs the editor's upload from start to finish against local test servers and checks what the
 * user is left with: the upload state, the clipboard, the toast and the stored object. A test sets
 * up R2, calls start, waits for the state to settle and then reads what the fixture collected. The
 * last test connects the real settings window instead, types the server's details into it and
 * uploads with what was saved there. Hooks in the shared environment have to be replaced before
 * start is called.
 */
#include "UploadPeerFixture.h"

#include "KivoActions/Upload/Sha256.h"
#include "KivoActions/Upload/UploadSettingsError.h"
#include "KivoActions/Upload/UploadSettingsModel.h"
#include "KivoActions/Upload/UploadSettingsView.h"
#include "KivoVeskApp/EditorModel/VeskUploadNeedsSettings.h"
#include "KivoVeskApp/VeskSettingsWindow/VeskSettingsModel.h"
#include "KivoVeskApp/VeskSettingsWindow/VeskSettingsWindowController.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace kivo;
using namespace kivo::test;

namespace {

// Uploads to moto's S3 server, which checks every request's SigV4 signature.
class VeskEditorUploadAgainstMoto : public UploadPeerTest {
protected:
    // The servers start once for the suite and serve all its tests, so a count read from them is
    // only meaningful against a value read earlier in the same test.
    static void SetUpTestSuite() { startPeers(true); }
    static void TearDownTestSuite() { stopPeers(); }
    void SetUp() override
    {
        UploadPeerTest::SetUp();
        // A skip in the base SetUp returns only from that function. Without this check the lines
        // below would go on with a fixture that is not set up.
        if (IsSkipped())
            return;
        SKIP_OR_FAIL_WITHOUT_PEER(moto && moto->isReady(), "moto (python3 -m moto.server)");
        // The snapshot is kept for the digest check (the default removes it).
        environment.removeSnapshot = [](const std::filesystem::path&) { };
    }
    void start(VeskUploadDestination destination) { VeskEditorUpload::start(*model, destination, environment); }
    static std::string fileBytes(const std::filesystem::path& file)
    {
        // Binary mode keeps the bytes exact for the digest. A file that cannot be opened gives an
        // empty string, which then shows up as a digest mismatch.
        std::ifstream stream(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << stream.rdbuf();
        return bytes.str();
    }
};

TEST_F(VeskEditorUploadAgainstMoto, AnR2UploadStoresTheRenderedPngAndCopiesItsKey)
{
    configureR2(true);
    start(VeskUploadDestination::r2);
    // Waiting for failed as well as done lets a failed upload end the wait at once, and the next
    // line then prints its message instead of a bare timeout.
    ASSERT_TRUE(settleUntil([&] { return kind() == VeskUploadState::Kind::done || kind() == VeskUploadState::Kind::failed; }));
    ASSERT_EQ(kind(), VeskUploadState::Kind::done) << status().state().message;
    EXPECT_FALSE(status().state().url) << "without a public address the key is copied";
    const auto key = clipboardText();
    ASSERT_TRUE(key);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test: 0
    // for a key under shots/, npos for any other.
    EXPECT_EQ(key->rfind("shots/", 0), 0u) << *key;
    ASSERT_EQ(snapshots.size(), 1u);
    const auto stored = moto->get(*key);
    // Equal digests show that the server holds the very bytes of the local snapshot, not just an
    // object under the right key.
    EXPECT_EQ(stored.at("sha256"), Sha256::hexOf(fileBytes(snapshots[0])));
    EXPECT_EQ(toasts, std::vector<std::string> { *key });
}

TEST_F(VeskEditorUploadAgainstMoto, WithAPublicAddressTheLinkIsCopied)
{
    configureR2(true, "https://cdn.example.test/files/");
    // With complete R2 settings automatic goes to R2; the next test has it go to filebin when the
    // secret is missing.
    start(VeskUploadDestination::automatic);
    ASSERT_TRUE(settleUntil([&] { return kind() == VeskUploadState::Kind::done || kind() == VeskUploadState::Kind::failed; }));
    ASSERT_EQ(kind(), VeskUploadState::Kind::done) << status().state().message;
    ASSERT_TRUE(status().state().url);
    EXPECT_EQ(status().state().url->rfind("https://cdn.example.test/files/shots/", 0), 0u);
}

TEST_F(VeskEditorUploadAgainstMoto, WithoutTheSecretAutomaticGoesToFilebinAndR2AsksForSettings)
{
    configureR2(false);
    // The title's choice ignores the secret: the settings describe R2.
    EXPECT_EQ(resolveUploadDestination(*defaults, environment.makeWorkflow), VeskUploadDestination::r2);

    const auto filebinBefore = filebin->uploadCount();
    start(VeskUploadDestination::r2);
    // The state is expected to stay idle, so there is no change of state to wait for; the test
    // waits for the worker instead.
    finishWorker();
    EXPECT_EQ(needsSettingsCount, 1);
    EXPECT_EQ(kind(), VeskUploadState::Kind::idle) << "the state stays as it was";
    // Missing settings stop the upload before a snapshot is taken.
    EXPECT_TRUE(snapshots.empty());

    start(VeskUploadDestination::automatic);
    ASSERT_TRUE(settleUntilState(VeskUploadState::Kind::done)) << status().state().message;
    EXPECT_EQ(filebin->uploadCount(), filebinBefore + 1);
    EXPECT_EQ(clipboardText()->rfind(filebin->base(), 0), 0u);
    EXPECT_EQ(needsSettingsCount, 1) << "automatic never asks for settings";
}

TEST_F(VeskEditorUploadAgainstMoto, AWrongSecretIsRefusedBySignatureCheckAndShownAsAFailure)
{
    configureR2(true);
    // Built from the same setup as the upload's own workflow, so the secret replaced through it is
    // the one the upload signs with.
    auto workflow = VeskUploadWorkflow::make(setup());
    workflow.config->secrets().replace("not-the-secret-key-of-the-user");
    start(VeskUploadDestination::r2);
    ASSERT_TRUE(settleUntil([&] {
        // outcomeUnknown ends the wait too, so a refusal sorted under the wrong kind fails on the
        // comparison below and not by timeout. The server's refusal is a definite answer and has
        // to count as failed.
        return kind() == VeskUploadState::Kind::failed || kind() == VeskUploadState::Kind::outcomeUnknown
            || kind() == VeskUploadState::Kind::done;
    }));
    EXPECT_EQ(kind(), VeskUploadState::Kind::failed);
    EXPECT_FALSE(status().state().message.empty());
    EXPECT_FALSE(clipboardText());
}

// What the user meets after choosing R2 with nothing set up: not silence, but
// the settings window saying what is missing; what is saved there is what the
// next upload uses.
TEST_F(VeskEditorUploadAgainstMoto, R2WithoutSettingsOpensTheSettingsWindowAndWhatIsSavedThereUploads)
{
    // Declared before the controller and so destroyed after it: the context object stays valid for
    // as long as the controller lives.
    QObject shell;
    VeskSettingsWindowController::Options options;
    options.tabs.defaults = defaults.get();
    // The window and the upload share the defaults and the workflow factory, which is how settings
    // saved in one reach the other.
    options.uploadWorkflow = environment.makeWorkflow;
    VeskSettingsWindowController settings(options);
    settings.answerNeedsSettings(&shell);
    environment.needsSettings = [] { VeskUploadNeedsSettings::post(); }; // as the editor has it
    // A closed window is kept, hidden, for the next opening, so the name alone is not enough to
    // tell whether one is open.
    const auto settingsWindows = [] {
        std::vector<QWidget*> windows;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("VeskSettingsWindow") && widget->isVisible())
                windows.push_back(widget);
        return windows;
    };
    ASSERT_TRUE(settingsWindows().empty());
    start(VeskUploadDestination::r2);
    finishWorker();
    ASSERT_EQ(settingsWindows().size(), 1u);
    QWidget* window = settingsWindows().front();
    EXPECT_EQ(settings.model().selectedPane(), "uploads");
    UploadSettingsModel& model = settings.model().upload();
    EXPECT_EQ(model.notice(), std::string(VeskSettingsWindowController::uploadsMissingNotice));
    EXPECT_EQ(kind(), VeskUploadState::Kind::idle);
    // Asking again brings the same window forward.
    start(VeskUploadDestination::r2);
    finishWorker();
    EXPECT_EQ(settingsWindows(), std::vector<QWidget*> { window });

    ASSERT_TRUE(settleUntil([&] { return model.isLoaded(); }));
    // The picture is taken only when the variable is set, and the result of saving it is ignored,
    // so it cannot change the test's outcome.
    if (const char* folder = std::getenv("KIVO_SCREENSHOT_DIR"))
        window->grab().save(QString(folder) + "/upload-settings.png");
    auto* view = window->findChild<UploadSettingsView*>();
    ASSERT_NE(view, nullptr);
    const std::pair<const char*, std::string> typed[] = {
        { "Endpoint", moto->endpoint() },
        { "Bucket", MotoServer::bucket },
        { "Access Key ID", moto->accessKeyID() },
        { "Secret Access Key", moto->secretAccessKey() },
        { "Region", "us-east-1" },
    };
    for (const auto& [field, value] : typed) {
        QLineEdit* edit = view->field(QString::fromLatin1(field));
        ASSERT_NE(edit, nullptr) << field;
        // keyClicks adds to the text already in the field, so a loaded value has to go first.
        edit->clear();
        QTest::keyClicks(edit, QString::fromStdString(value));
    }
    QTest::mouseClick(view->saveButton(), Qt::LeftButton);
    // Any kind but idle ends the wait, so a refused save is seen in the comparison below with its
    // own status.
    ASSERT_TRUE(settleUntil([&] { return model.status().kind != UploadSettingsModel::Status::Kind::idle; }));
    EXPECT_EQ(model.status(), UploadSettingsModel::Status::connected("Upload settings saved."));

    // This test never calls configureR2, so the settings used here can only have come from the
    // window.
    start(VeskUploadDestination::r2);
    ASSERT_TRUE(settleUntil([&] { return kind() == VeskUploadState::Kind::done || kind() == VeskUploadState::Kind::failed; }));
    ASSERT_EQ(kind(), VeskUploadState::Kind::done) << status().state().message;
    const auto key = clipboardText();
    ASSERT_TRUE(key);
    EXPECT_NO_THROW(moto->get(*key));
    window->close(); // and kept for the next opening
    EXPECT_TRUE(settingsWindows().empty());
}

}
