/*
 * Drives uploads of an editor document against a test peer that can delay or refuse, and checks
 * the status, pasteboard, toasts and model afterwards. A request renders a snapshot, uploads it in
 * a task, copies the link if the clipboard has not changed meanwhile, and ends in a result state;
 * a finished one falls back to idle by the manual clock. Tests set the peer's mode before start()
 * and wait with the settle helpers, since results arrive later. The last test covers the shared
 * settings instead.
 */
#include "UploadPeerFixture.h"

#include "KivoActions/Upload/FilebinError.h"
#include "KivoVeskApp/EditorModel/VeskUploadError.h"

#include <fstream>

using namespace kivo;
using namespace kivo::test;

namespace {

class VeskEditorUploadFilebin : public UploadPeerTest {
protected:
    // The peers are started once for the whole suite, so their counters carry over between tests.
    // That is why the first test compares with a count taken beforehand.
    static void SetUpTestSuite() { startPeers(false); }
    static void TearDownTestSuite() { stopPeers(); }

    void start() { VeskEditorUpload::start(*model, VeskUploadDestination::filebin, environment); }
    void userCopies(const std::string& text)
    {
        PasteboardItem item;
        item.setData("text/plain", text);
        // A failed ASSERT here ends only this helper and not the calling test. Calls belong before
        // setRefusesWrites(true), after which the write would be turned down.
        ASSERT_TRUE(pasteboard.writeItem(item));
    }
};

TEST_F(VeskEditorUploadFilebin, TheLinkIsCopiedShownAndTheControlFallsBackToIdle)
{
    userCopies("the user's text");
    const auto before = filebin->uploadCount();
    start();
    ASSERT_TRUE(settleUntilState(VeskUploadState::Kind::done)) << status().state().message;
    const auto link = clipboardText();
    ASSERT_TRUE(link);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // link begins with the peer's base address.
    EXPECT_EQ(link->rfind(filebin->base() + "/", 0), 0u) << *link;
    EXPECT_EQ(status().state(), VeskUploadState::done(*link));
    EXPECT_TRUE(AppClipboardWrites::shared().isOwnWrite(pasteboard)) << "the watcher must know the link is ours";
    EXPECT_EQ(toasts, std::vector<std::string> { *link });
    EXPECT_TRUE(model->hasCompletedOutput());
    EXPECT_EQ(filebin->uploadCount(), before + 1);
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(snapshots[0].parent_path())) << "the snapshot folder is removed";

    // 4.9 s is still within the five seconds a result stays up; the further 0.2 s makes 5.1 s and
    // passes them.
    clock.advance(std::chrono::milliseconds(4900));
    EXPECT_EQ(kind(), VeskUploadState::Kind::done);
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(kind(), VeskUploadState::Kind::idle);
}

TEST_F(VeskEditorUploadFilebin, AClipboardChangedDuringTheUploadKeepsTheUsersContent)
{
    filebin->setMode({ { "delay", 1 } });
    start();
    ASSERT_TRUE(settleUntilState(VeskUploadState::Kind::uploading));
    // Copied only once the upload is seen running, so the change falls between the request and its
    // result. This makes the end state uploaded instead of done, with the link kept in the state
    // for the user.
    userCopies("copied meanwhile");
    // A second request while one runs is ignored.
    start();
    ASSERT_TRUE(settleUntil([&] { return kind() != VeskUploadState::Kind::uploading; }));
    EXPECT_EQ(kind(), VeskUploadState::Kind::uploaded);
    EXPECT_TRUE(status().state().url);
    EXPECT_EQ(clipboardText(), "copied meanwhile");
    EXPECT_TRUE(toasts.empty());
    EXPECT_EQ(snapshots.size(), 1u) << "the second request started nothing";
}

TEST_F(VeskEditorUploadFilebin, ARefusedClipboardWriteFailsAndLeavesTheClipboardAsItWas)
{
    userCopies("keep me");
    pasteboard.setRefusesWrites(true);
    // The refusal must not be met with an emptied clipboard: the change count
    // is taken after the user's copy, so the upload tries to copy its link.
    start();
    ASSERT_TRUE(settleUntil([&] { return kind() == VeskUploadState::Kind::failed; }));
    EXPECT_EQ(status().state().message, "The file couldn’t be saved.");
    // One refused write shows that copying was attempted and not skipped, as it is when the user
    // has copied something meanwhile.
    EXPECT_EQ(pasteboard.refusedWriteCount(), 1);
    EXPECT_EQ(clipboardText(), "keep me");
    EXPECT_TRUE(toasts.empty());
}

TEST_F(VeskEditorUploadFilebin, FilebinsRefusalIsAFailureWithItsOwnTextAndALostAnswerIsUncertain)
{
    struct Case {
        int status;
        VeskUploadState expected;
    };
    // With 403 and 429 the peer has plainly refused the file. After a 502 it may still have stored
    // it, so reporting a failure would invite a retry that uploads it twice.
    const Case cases[] = {
        { 403, VeskUploadState::failed(FilebinError::http(403).errorDescription()) },
        { 429, VeskUploadState::failed(FilebinError::http(429).errorDescription()) },
        { 200, VeskUploadState::outcomeUnknown() }, // stored, but the answer cannot be confirmed
        { 502, VeskUploadState::outcomeUnknown() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Clears the previous result, which could otherwise satisfy the wait below before the new
        // request has ended.
        status().reset();
        filebin->setMode({ { "status", c.status } });
        start();
        ASSERT_TRUE(settleUntil([&] {
            return kind() == VeskUploadState::Kind::failed || kind() == VeskUploadState::Kind::outcomeUnknown;
        }));
        EXPECT_EQ(status().state(), c.expected);
        EXPECT_FALSE(clipboardText());
    }
    EXPECT_EQ(uploadErrorMessage(std::make_exception_ptr(VeskUploadError::outcomeUnknown())),
        "Upload outcome unknown. Retry may create a duplicate upload.");
}

TEST_F(VeskEditorUploadFilebin, CancellingReturnsToIdleAtOnceAndTheLateResultChangesNothing)
{
    userCopies("untouched");
    filebin->setMode({ { "delay", 2 } });
    start();
    ASSERT_TRUE(settleUntilState(VeskUploadState::Kind::uploading));
    ASSERT_TRUE(status().task());
    // Drops the task and shows idle without waiting for the worker, which is still held up by the
    // peer's delay.
    status().reset();
    EXPECT_EQ(kind(), VeskUploadState::Kind::idle);
    EXPECT_FALSE(status().task());
    // Without waiting here, the checks below could pass merely because the late result had not
    // arrived yet.
    finishWorker();
    EXPECT_EQ(kind(), VeskUploadState::Kind::idle);
    EXPECT_EQ(clipboardText(), "untouched");
    EXPECT_TRUE(toasts.empty());
    EXPECT_FALSE(model->hasCompletedOutput());
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(snapshots[0].parent_path()));
}

TEST_F(VeskEditorUploadFilebin, AnEditDuringTheUploadCopiesTheLinkButLeavesTheOutputOpen)
{
    filebin->setMode({ { "delay", 1 } });
    start();
    ASSERT_TRUE(settleUntilState(VeskUploadState::Kind::uploading));
    // From here the document differs from the snapshot being sent, so the finished upload must not
    // mark the current one as output.
    model->addAnnotation({ QUuid::createUuid(), AnnotationKind::shape(ShapeVariant::rect, { 10, 10, 90, 60 }),
        VeskStyle(VeskColor::defaultAnnotationColor, 3, 18, true, 12) });
    ASSERT_TRUE(settleUntilState(VeskUploadState::Kind::done));
    EXPECT_TRUE(clipboardText());
    EXPECT_FALSE(model->hasCompletedOutput());
}

TEST_F(VeskEditorUploadFilebin, ANewRequestWithinTheResultTimeCancelsTheOldFallBack)
{
    start();
    ASSERT_TRUE(settleUntilState(VeskUploadState::Kind::done));
    // Leaves two of the first result's five seconds to run when the second request begins.
    clock.advance(std::chrono::seconds(3));
    filebin->setMode({ { "delay", 1 } });
    start();
    ASSERT_TRUE(settleUntilState(VeskUploadState::Kind::uploading));
    clock.advance(std::chrono::seconds(3)); // the first result's five seconds are over
    // A fall-back left over from the first result would show idle here while the second upload is
    // still running.
    EXPECT_EQ(kind(), VeskUploadState::Kind::uploading);
    ASSERT_TRUE(settleUntilState(VeskUploadState::Kind::done));
}

TEST_F(VeskEditorUploadFilebin, AWorkflowThatCannotBeBuiltOrReadFailsWithItsText)
{
    // The keychain refuses the shared secret for want of the entitlement.
    secrets->refusal = -34018;
    VeskEditorUpload::start(*model, VeskUploadDestination::automatic, environment);
    ASSERT_TRUE(settleUntilState(VeskUploadState::Kind::failed));
    EXPECT_EQ(status().state().message,
        "Shared upload credentials are unavailable in this build. Use a signed Release-Direct app with the shared "
        "Keychain entitlement.");
    // Filebin never reads the secret.
    start();
    ASSERT_TRUE(settleUntilState(VeskUploadState::Kind::done)) << status().state().message;

    // No shared container and a private folder that cannot be made.
    status().reset();
    // Puts a regular file where a folder is needed, so creating blocked/KivoWorkflow has to fail.
    // The temporary stream closes at the end of the statement, so the file is in place before
    // start().
    std::ofstream(folder / "blocked") << "a file, not a folder";
    environment.makeWorkflow = [this] {
        auto s = setup();
        s.privateFallback = folder / "blocked" / "KivoWorkflow";
        return VeskUploadWorkflow::make(s);
    };
    start();
    ASSERT_TRUE(settleUntilState(VeskUploadState::Kind::failed));
    EXPECT_NE(status().state().message.find("blocked"), std::string::npos) << status().state().message;
    // Three requests were made in this test. The one snapshot belongs to the successful upload, so
    // both failures came before rendering.
    EXPECT_EQ(snapshots.size(), 1u) << "nothing was rendered for the failed request";
}

TEST_F(VeskEditorUploadFilebin, TheSettingsPaneReadsAndSavesTheSharedSettingsWithARevisionCheck)
{
    UploadSettings settings;
    settings.endpoint = "https://account.r2.example.test";
    settings.bucket = "shots";
    settings.accessKeyID = "AKIDEXAMPLE";
    const auto factory = environment.makeWorkflow;
    auto [empty, noSecret, revision] = VeskUploadWorkflow::loadSharedSettings(factory);
    EXPECT_EQ(empty, UploadSettings());
    EXPECT_FALSE(noSecret);
    // Uses the revision just read, so the save is accepted and the number rises. The second save
    // below repeats the old number and must be turned down.
    VeskUploadWorkflow::saveSharedSettings(factory, settings, "secret-key", revision);
    auto [saved, secret, next] = VeskUploadWorkflow::loadSharedSettings(factory);
    EXPECT_EQ(saved, settings);
    EXPECT_EQ(secret, "secret-key");
    EXPECT_GT(next, revision);
    try {
        VeskUploadWorkflow::saveSharedSettings(factory, settings, "other", revision);
        // Only records a failure and throws nothing, so catch (...) does not take it for the
        // expected exception.
        ADD_FAILURE() << "a stale revision was saved over";
    } catch (...) {
        EXPECT_TRUE(VeskUploadWorkflow::isRevisionConflict(std::current_exception()));
    }
    EXPECT_FALSE(VeskUploadWorkflow::isRevisionConflict(std::make_exception_ptr(std::runtime_error("other"))));
}

}
