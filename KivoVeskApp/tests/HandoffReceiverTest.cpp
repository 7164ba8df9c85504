/*
 * Exercises the receiving side of an image hand-off: a URL names an envelope in an inbox folder,
 * the envelope names staged images, and the receiver opens them and records the step in a workflow
 * store. The fixture plays the sending app by writing real files under a temporary root, and plays
 * the editors by keeping the completion callback of each opened image. Tests deliver, handle the
 * URL, fire those callbacks where needed, then compare the stored step, logs, alerts and files
 * left on disk. Time comes from a settable wall time and a virtual clock, so expiry and heartbeats
 * need no waiting.
 */
#include "KivoVeskApp/Shell/HandoffReceiver.h"
#include "Platform/VirtualClock.h"
#include "workflow/WorkflowEnvelope.h"
#include "workflow/WorkflowStore.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>
#include <QtGui/QImage>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <set>

using namespace kivo;

namespace handoffReceiverTestLocal {

// A shared container in a temporary folder, a sender that stages files and
// delivers envelopes as a sibling app does, and editors that read the image
// they are given (at once, as the real one does) and close when told.
class HandoffReceiverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = std::filesystem::path(folder.path().toStdString());
        std::filesystem::create_directories(root / "inbox");
        std::filesystem::create_directories(root / "staging");
        ::chmod(root.c_str(), 0700);
        HandoffReceiver::Effects effects;
        effects.openImage = [this](const std::filesystem::path& file, std::function<void(bool)> done) {
            const QImage image(QString::fromStdString(file.string()));
            if (image.isNull() || openFailures.count(image.width()))
                throw std::runtime_error("unreadable");
            // The width serves as the image's identity: with files staged at different widths,
            // this list shows which ones were opened and in what order.
            openedWidths.push_back(image.width());
            editors.push_back(std::move(done));
            // The exchange empties the hook before calling it, so a later open cannot run it
            // again.
            if (auto during = std::exchange(effectsDuringOpen, nullptr))
                during();
        };
        effects.log = [this](const std::string& line) { logs.push_back(line); };
        effects.showError = [this](const std::string& message) { alerts.push_back(message); };
        // The wall time goes in as a lambda, so a test that changes wallNow afterwards changes
        // what the receiver sees.
        receiver = std::make_unique<HandoffReceiver>(root, effects, clock, [this] { return wallNow; });
    }

    // Returns the relative path unchanged, ready for InputHandle::staged. The content is PNG
    // whatever the extension says, so a file named .gif still holds a readable PNG.
    std::string stage(const std::string& relative, int width)
    {
        const auto file = root / "staging" / relative;
        std::filesystem::create_directories(file.parent_path());
        QImage image(width, 3, QImage::Format_RGB32);
        image.fill(Qt::red);
        EXPECT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
        return relative;
    }
    // A negative expiresIn gives an expired envelope: with -1, created is now - 5 and expires is
    // now - 1, so the two times are still in order.
    WorkflowEnvelope deliver(std::vector<InputHandle> inputs, double expiresIn = 600)
    {
        WorkflowEnvelope e;
        e.requestID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        e.workflowID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        e.nonce = "n0nce-" + e.requestID.substr(0, 4);
        e.source = "dev.kivo.KivoTrell";
        e.target = KivoProductID::vesk;
        e.operationID = "image.annotate";
        e.operationVersion = 1;
        e.inputs = std::move(inputs);
        e.optionsHash = "opts";
        e.created = now() - 5;
        e.expires = now() + expiresIn;
        // Written as the sender would; an already expired one is written raw.
        std::ofstream(root / "inbox" / (e.requestID + ".json")) << e.encode();
        return e;
    }
    QString urlOf(const WorkflowEnvelope& e) const
    {
        return QString::fromStdString("kivovesk://handoff?id=" + e.requestID + "&nonce=" + e.nonce);
    }
    double now() const
    {
        // Envelope times count from a reference date, not from the system clock's epoch, so the
        // offset between the two is taken off.
        return std::chrono::duration<double>(wallNow.time_since_epoch()).count() - referenceDateOffset;
    }
    std::optional<StepRecord> record(const WorkflowEnvelope& e)
    {
        // Opens the database file separately from the receiver, so a test sees what was really
        // stored. The result is empty when the step was never recorded.
        WorkflowStore store(root / "workflow.sqlite", [this] { return wallNow; });
        return store.record(HandoffReceiver::stepKey(e));
    }
    // Settles the receiver before returning, so assertions can follow at once. A test that fires
    // an editor callback itself has to settle again afterwards.
    void handle(const QString& url)
    {
        receiver->handle(url);
        receiver->settleForTesting();
    }

    // Members are destroyed in reverse order, so the folder, the clock and the wall time, declared
    // before the receiver, outlive it.
    QTemporaryDir folder;
    std::filesystem::path root;
    VirtualClock clock;
    Clock::WallTime wallNow = std::chrono::system_clock::now();
    std::unique_ptr<HandoffReceiver> receiver;
    // Image widths for which the open callback throws.
    std::set<int> openFailures;
    std::function<void()> effectsDuringOpen; // runs once, inside the next editor's open
    std::vector<int> openedWidths;
    // Completion callbacks in opening order, so editors[0] belongs to openedWidths[0]. Passing
    // true means the editor completed, false that it closed without output.
    std::vector<std::function<void(bool)>> editors;
    std::vector<std::string> logs;
    std::vector<std::string> alerts;
};

}
using namespace handoffReceiverTestLocal;

// The ID is compared in upper case for both accepted forms, so the lower-case one in the second
// row must come back normalised.
TEST(HandoffReceiverUrl, AcceptsExactlyTheHandoffFormInEitherOrder)
{
    const std::string id = "6F1C3E2A-9B4D-4C1E-8A2B-3D4E5F607182";
    const QString qid = QString::fromStdString(id);
    struct Case {
        QString url;
        bool accepted;
    };
    // Only the first two rows are accepted. QUrl folds scheme and host to lower case, so refusing
    // the capitalised rows depends on looking at the text as it was given.
    const std::vector<Case> cases {
        { "kivovesk://handoff?id=" + qid + "&nonce=abc", true },
        { "kivovesk://handoff?nonce=abc&id=" + qid.toLower(), true },
        { "kivovesk://handoff?id=" + qid + "&nonce=abc&extra=1", false },
        { "kivovesk://handoff/?id=" + qid + "&nonce=abc", false },
        { "kivovesk://handoff?id=" + qid + "&nonce=abc#frag", false },
        { "kivovesk://user@handoff?id=" + qid + "&nonce=abc", false },
        { "kivovesk://handoff:80?id=" + qid + "&nonce=abc", false },
        { "KIVOVESK://handoff?id=" + qid + "&nonce=abc", false },
        { "kivovesk://HANDOFF?id=" + qid + "&nonce=abc", false },
        { "kivovesk://handoff?id=not-a-uuid&nonce=abc", false },
        { "kivovesk://handoff?id=" + qid + "&nonce=", false },
        { "kivovesk://handoff?id=" + qid + "&nonce", false },
        { "kivovesk://handoff?id=" + qid + "&id=" + qid, false },
        { "https://handoff?id=" + qid + "&nonce=abc", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        const auto request = HandoffReceiver::parseUrl(c.url);
        ASSERT_EQ(request.has_value(), c.accepted);
        if (request) {
            EXPECT_EQ(request->requestID, id);
            EXPECT_EQ(request->nonce, "abc");
        }
    }
}

TEST_F(HandoffReceiverTest, AGoodHandoffOpensEachImageAndSucceedsWhenEveryEditorCompleted)
{
    // The capital extension of the first file must be accepted just like the lower-case one.
    const auto e = deliver({ InputHandle::staged(stage("a/one.PNG", 7)), InputHandle::staged(stage("a/two.png", 9)) });
    handle(urlOf(e));
    EXPECT_EQ(openedWidths, (std::vector<int> { 7, 9 }));
    EXPECT_TRUE(logs.empty());
    auto running = record(e);
    ASSERT_TRUE(running);
    EXPECT_EQ(running->state, StepState::running);
    EXPECT_EQ(running->owner, "vesk." + e.requestID);
    ASSERT_TRUE(running->acknowledgment);
    EXPECT_TRUE(running->acknowledgment->isOpened());
    // The staged files are gone, and so are the receiver's private copies.
    EXPECT_FALSE(std::filesystem::exists(root / "staging/a/one.PNG"));
    EXPECT_FALSE(std::filesystem::exists(receiver->privateCopies() / e.requestID));
    // The claim is renewed while the editors are open.
    const double firstBeat = running->heartbeat;
    // Both times have to move: the virtual clock makes the renewal fall due, and the later wall
    // time makes the renewed heartbeat a larger number than the first.
    wallNow += std::chrono::seconds(15);
    clock.advance(HandoffReceiver::heartbeatInterval);
    receiver->settleForTesting();
    EXPECT_GT(record(e)->heartbeat, firstBeat);

    // One finished editor out of two must leave the step running; only the second completion ends
    // it and releases the session.
    editors[0](true);
    receiver->settleForTesting();
    EXPECT_EQ(record(e)->state, StepState::running);
    editors[1](true);
    receiver->settleForTesting();
    EXPECT_EQ(record(e)->state, StepState::succeeded);
    EXPECT_EQ(receiver->sessionCount(), 0u);
}

TEST_F(HandoffReceiverTest, AnEditorClosedWithoutOutputCancelsTheStep)
{
    // The second name carries two extensions and must still open.
    const auto e = deliver({ InputHandle::staged(stage("one.png", 4)), InputHandle::staged(stage("two.webp.png", 5)) });
    handle(urlOf(e));
    ASSERT_EQ(editors.size(), 2u);
    // One editor closed without output decides the outcome, even though the other completes after
    // it.
    editors[0](false);
    editors[1](true);
    receiver->settleForTesting();
    const auto ended = record(e);
    EXPECT_EQ(ended->state, StepState::cancelled);
    EXPECT_EQ(ended->error, "cancelled");
}

TEST_F(HandoffReceiverTest, AReplayedHandoffLeavesOneLogLineAndOpensNothing)
{
    const auto e = deliver({ InputHandle::staged(stage("one.png", 4)) });
    handle(urlOf(e));
    ASSERT_EQ(openedWidths.size(), 1u);
    // The same URL a second time: the step is already claimed, so the only trace is a log line
    // holding the request ID, with no alert for the user.
    handle(urlOf(e));
    EXPECT_EQ(openedWidths.size(), 1u);
    EXPECT_EQ(logs, std::vector<std::string> { e.requestID });
    EXPECT_TRUE(alerts.empty());
}

TEST_F(HandoffReceiverTest, StaleAndHostileEnvelopesFailBeforeAnyClaimAndKeepTheStagedFiles)
{
    // Lies under the root but outside staging, and is a real image, so following a link or a
    // parent folder to it would show up as an opened width.
    const auto outside = root / "secret.png";
    QImage(2, 2, QImage::Format_RGB32).save(QString::fromStdString(outside.string()));
    std::filesystem::create_symlink(outside, root / "staging/link.png");
    std::filesystem::create_directories(root / "staging/folder.png");
    std::filesystem::create_directories(root / "staging/linked");
    // Here the link is a folder in the middle of the path: linked/out/secret.png ends in a plain
    // file, so checking only the last component would miss it.
    std::filesystem::create_directory_symlink(root, root / "staging/linked/out");
    struct Case {
        const char* what;
        std::vector<InputHandle> inputs;
        double expiresIn = 600;
        std::string nonce;
    };
    // All files are staged while this table is built, before the first case runs. Rows that leave
    // out the nonce use the envelope's own. The GIF row holds PNG data, so only its name can get
    // it refused.
    const std::vector<Case> cases {
        { "expired", { InputHandle::staged(stage("ok1.png", 3)) }, -1 },
        { "wrong nonce", { InputHandle::staged(stage("ok2.png", 3)) }, 600, "other" },
        { "no inputs", {} },
        { "a GIF", { InputHandle::staged(stage("anim.gif", 3)) } },
        { "a folder named .png", { InputHandle::staged("folder.png") } },
        { "a bookmark", { InputHandle::bookmark("bytes") } },
        { "a link to outside", { InputHandle::staged("link.png") } },
        { "a linked folder on the way", { InputHandle::staged("linked/out/secret.png") } },
        { "parent folders", { InputHandle::staged("../secret.png") } },
        { "a good file then a hostile one", { InputHandle::staged(stage("ok3.png", 3)), InputHandle::staged("link.png") } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the logs are cleared for each row; the opened widths and alerts must stay empty
        // through the whole table.
        logs.clear();
        WorkflowEnvelope e;
        try {
            e = deliver(c.inputs, c.expiresIn);
        } catch (const std::exception&) {
            ADD_FAILURE() << "could not deliver";
            continue;
        }
        QString url = urlOf(e);
        // Just the URL gets the wrong nonce; the envelope in the inbox keeps its own, so the two
        // disagree.
        if (!c.nonce.empty())
            url = QString::fromStdString("kivovesk://handoff?id=" + e.requestID + "&nonce=" + c.nonce);
        handle(url);
        EXPECT_TRUE(openedWidths.empty());
        EXPECT_EQ(logs, std::vector<std::string> { e.requestID });
        EXPECT_TRUE(alerts.empty());
        EXPECT_FALSE(record(e).has_value()); // nothing of the step was written
        // Looks only at payloads starting with "ok", the ordinary files. In the last row ok3.png
        // comes before the hostile link and must survive the refusal too.
        for (const auto& input : c.inputs)
            if (input.kind == InputHandle::Kind::staged && input.payload.rfind("ok", 0) == 0)
                EXPECT_TRUE(std::filesystem::exists(root / "staging" / input.payload));
        EXPECT_FALSE(std::filesystem::exists(receiver->privateCopies() / e.requestID));
    }
    EXPECT_TRUE(std::filesystem::exists(outside));
}

TEST_F(HandoffReceiverTest, AStagingFolderThatBecameALinkIsNeverReadNorEmptied)
{
    // The user's own pictures, which a link in place of the staging folder
    // would lead to.
    const auto pictures = root / "Pictures";
    std::filesystem::create_directories(pictures);
    const auto photo = pictures / "photo.png";
    QImage(5, 3, QImage::Format_RGB32).save(QString::fromStdString(photo.string()));
    // The inbox stays in place, so envelopes can still be delivered while staging is a link.
    const auto moveStagingAside = [this, &pictures] {
        std::filesystem::rename(root / "staging", root / "staging-aside");
        std::filesystem::create_directory_symlink(pictures, root / "staging");
    };
    const auto putStagingBack = [this] {
        // Removing a symbolic link deletes the link itself, not the folder it leads to, so the
        // pictures are untouched.
        std::filesystem::remove(root / "staging");
        std::filesystem::rename(root / "staging-aside", root / "staging");
    };

    // After a good hand-off, the folder is replaced by a link: the next
    // envelope naming "photo.png" opens nothing.
    handle(urlOf(deliver({ InputHandle::staged(stage("first.png", 4)) })));
    ASSERT_EQ(openedWidths, std::vector<int> { 4 });
    moveStagingAside();
    // At this moment photo.png exists only in the pictures folder, so a width of 5 among the
    // opened images would mean the link was followed.
    const auto hostile = deliver({ InputHandle::staged("photo.png") });
    handle(urlOf(hostile));
    EXPECT_EQ(openedWidths, std::vector<int> { 4 });
    EXPECT_EQ(logs, std::vector<std::string> { hostile.requestID });
    EXPECT_TRUE(std::filesystem::exists(photo));
    putStagingBack();

    // Swapped while the editor opens a good file of the same name: the
    // deletion after the hand-off leaves the user's file alone.
    std::filesystem::copy_file(photo, root / "staging" / "photo.png");
    const auto swapped = deliver({ InputHandle::staged("photo.png") });
    // The swap happens after the image has been read but before the receiver cleans up. From then
    // on staging/photo.png leads to the user's picture, and deleting by that path would remove it.
    effectsDuringOpen = moveStagingAside;
    handle(urlOf(swapped));
    EXPECT_EQ(openedWidths, (std::vector<int> { 4, 5 }));
    EXPECT_TRUE(std::filesystem::exists(photo));
    putStagingBack();
}

TEST_F(HandoffReceiverTest, AnImageThatCannotOpenFailsTheStepOnceAndTellsTheUser)
{
    // The second image is the one that fails, so the first editor is already open when the step
    // has to be given up.
    openFailures = { 6 };
    const auto e = deliver({ InputHandle::staged(stage("one.png", 4)), InputHandle::staged(stage("two.png", 6)) });
    handle(urlOf(e));
    EXPECT_EQ(openedWidths, std::vector<int> { 4 });
    EXPECT_EQ(alerts, std::vector<std::string> { "Kivo Vesk could not open the image." });
    EXPECT_EQ(logs, std::vector<std::string> { e.requestID });
    const auto ended = record(e);
    EXPECT_EQ(ended->state, StepState::failed);
    EXPECT_EQ(ended->error, "imageLoadFailed");
    ASSERT_TRUE(ended->acknowledgment);
    EXPECT_EQ(ended->acknowledgment->failedCategory, "imageLoadFailed");
    // Once the step has been claimed, the staged files are removed even on failure, unlike those
    // of an envelope refused before the claim.
    EXPECT_FALSE(std::filesystem::exists(root / "staging/one.png"));
    EXPECT_FALSE(std::filesystem::exists(root / "staging/two.png"));
    // Closing the editor that did open changes nothing in the store.
    editors[0](true);
    receiver->settleForTesting();
    EXPECT_EQ(record(e)->state, StepState::failed);
}

TEST_F(HandoffReceiverTest, AStepAnotherProcessHoldsIsNotTaken)
{
    const auto e = deliver({ InputHandle::staged(stage("one.png", 4)) });
    {
        // The block closes this store before the receiver runs; the claim stays behind in the
        // database file, as one made by another process would.
        WorkflowStore other(root / "workflow.sqlite", [this] { return wallNow; });
        ASSERT_EQ(other.claim(HandoffReceiver::stepKey(e), "someone-else").kind, Claim::Kind::acquired);
    }
    handle(urlOf(e));
    EXPECT_TRUE(openedWidths.empty());
    EXPECT_EQ(logs, std::vector<std::string> { e.requestID });
    EXPECT_EQ(record(e)->owner, "someone-else");
}
