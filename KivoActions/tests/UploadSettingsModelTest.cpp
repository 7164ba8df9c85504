/*
 * Drives UploadSettingsModel through load, save and connection test, using storage callbacks held
 * in memory, scripted S3 answers and, at the end, a Moto server reached over curl. The fixture
 * hands the model its load, save, stale-check and error-text callbacks; load and save share one
 * DraftStorage, which a test prepares beforehand and inspects afterwards. Results arrive through
 * the Qt event loop, so a test starts an operation and then pumps events until a flag or the
 * status changes. The fixture's tests load first and type their draft afterwards, except where
 * typing before the load is the point.
 */
#include "LoopbackPeers.h"
#include "ScriptedTransport.h"

#include "KivoActions/Upload/CurlTransport.h"
#include "KivoActions/Upload/UploadSettingsModel.h"

#include "Platform/MainThread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <condition_variable>
#include <mutex>

using namespace kivo;
using namespace kivo::test;
using Status = UploadSettingsModel::Status;

namespace uploadSettingsModelTestLocal {

// Spins the main thread's event loop until the condition holds; the deadline
// only keeps a broken test from hanging.
bool processUntil(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(60'000);
    // processEvents returns once nothing is pending, so this polls the condition; the 20 ms only
    // caps a pass in which events keep coming.
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so a condition met during the last pass counts even if the deadline ran out
    // meanwhile. False means a timeout.
    return condition();
}

// A type of its own lets the stale-check callback tell a revision conflict from any other save
// failure.
struct StaleRevision : std::runtime_error {
    StaleRevision() : std::runtime_error("stale") { }
};

// A storage for drafts held in memory, with revisions like the shared store's.
struct DraftStorage {
    std::mutex lock;
    UploadSettings settings;
    std::string secret;
    // A save must bring this number to be accepted, and an accepted save raises it by one.
    int revision = 0;
    // The revision that each accepted save was based on, in order. A refused save leaves no entry,
    // so an empty list proves that nothing was written.
    std::vector<int> savedRevisions;
    // Unlike loadFails, this spoils only the secret: the settings still load, and the error
    // travels inside the draft.
    bool secretFails = false;
    bool loadFails = false;
    bool saveFails = false;
};

UploadSettings validSettings()
{
    UploadSettings s;
    s.endpoint = "https://storage.example";
    s.bucket = "shots";
    s.accessKeyID = "AK";
    return s;
}

class UploadSettingsModelTest : public testing::Test {
protected:
    // Must stay declared before the model, whose callbacks copy this pointer while the members are
    // initialized in order. The copies also keep the storage alive for as long as a callback
    // exists.
    std::shared_ptr<DraftStorage> storage = std::make_shared<DraftStorage>();
    std::unique_ptr<UploadSettingsModel> model = std::make_unique<UploadSettingsModel>(
        [storage = storage] {
            std::lock_guard guard(storage->lock);
            if (storage->loadFails)
                throw std::runtime_error("cannot read settings");
            UploadSettingsModel::Draft draft;
            draft.settings = storage->settings;
            draft.revision = storage->revision;
            // The error is put in the draft rather than thrown, since throwing would lose the
            // settings too. With no secret stored, both value and error stay unset.
            if (storage->secretFails)
                draft.secret.error = std::make_exception_ptr(std::runtime_error("keyring locked"));
            else if (!storage->secret.empty())
                draft.secret.value = storage->secret;
            return draft;
        },
        [storage = storage](const UploadSettings& settings, const std::string& secret, int revision) {
            std::lock_guard guard(storage->lock);
            if (storage->saveFails)
                throw std::runtime_error("disk full");
            // Compared under the same lock as the write, so nothing can slip in between. If the
            // model loaded revision 0 and the storage has moved to 5, this throws before any field
            // changes.
            if (revision != storage->revision)
                throw StaleRevision();
            // Recorded before the increment: the first save notes 0 and leaves the storage at 1.
            storage->savedRevisions.push_back(revision);
            storage->settings = settings;
            storage->secret = secret;
            ++storage->revision;
        },
        [](std::exception_ptr error) {
            // An exception_ptr reveals its type only by being rethrown. The catch-all turns every
            // other error into a plain "not stale" and keeps it from escaping.
            try {
                std::rethrow_exception(error);
            } catch (const StaleRevision&) {
                return true;
            } catch (...) {
                return false;
            }
        },
        "Upload settings changed in another app.", [](std::exception_ptr error) { return "Error: " + UploadSettingsModel::describe(error); });

    // A failed ASSERT returns from this helper only, marking the test as failed while the caller
    // carries on.
    void loadNow()
    {
        bool done = false;
        model->load([&] { done = true; });
        ASSERT_TRUE(processUntil([&] { return done; }));
    }
    bool saveNow()
    {
        // Empty means no answer yet, which a plain bool couldn't tell from a save that answered
        // false. A timeout fails the test and is returned as false.
        std::optional<bool> result;
        model->save([&](bool saved) { result = saved; });
        EXPECT_TRUE(processUntil([&] { return result.has_value(); }));
        return result.value_or(false);
    }
};

}
using namespace uploadSettingsModelTestLocal;

TEST_F(UploadSettingsModelTest, LoadAppliesTheDraft)
{
    storage->settings = validSettings();
    // Differs from the storage's default of 0, so the check below shows that the number came from
    // the draft.
    storage->revision = 7;
    EXPECT_FALSE(model->isLoaded());
    loadNow();
    EXPECT_TRUE(model->isLoaded());
    EXPECT_EQ(model->settings(), validSettings());
    EXPECT_EQ(model->secret(), "") << "an absent secret loads as empty text";
    EXPECT_EQ(model->revision(), 7);
    EXPECT_EQ(model->status(), Status::idle());
}

// A load that throws must still run its completion, or loadNow would time out. The "Error: "
// prefix shows that the text came from the fixture's error callback.
TEST_F(UploadSettingsModelTest, FailingLoadStillEndsLoaded)
{
    storage->loadFails = true;
    loadNow();
    EXPECT_TRUE(model->isLoaded());
    EXPECT_EQ(model->status(), Status::failed("Error: cannot read settings"));
}

TEST_F(UploadSettingsModelTest, UnreadableSecretKeepsSettingsAndPreviousSecret)
{
    storage->settings = validSettings();
    storage->secretFails = true;
    // Typed before the load on purpose: the draft brings an error in place of a secret, so this
    // text has to survive while the settings around it are replaced.
    model->setSecret("typed");
    loadNow();
    EXPECT_EQ(model->settings(), validSettings());
    EXPECT_EQ(model->secret(), "typed");
    EXPECT_EQ(model->status(), Status::failed("Error: keyring locked"));
}

// Validation stops the save before the storage callback runs. Its message comes without the
// "Error: " prefix, so it doesn't pass through the host's error text.
TEST_F(UploadSettingsModelTest, InvalidDraftIsNeverSaved)
{
    loadNow();
    auto settings = validSettings();
    settings.bucket = "";
    model->setSettings(settings);
    model->setSecret("SK");
    EXPECT_FALSE(saveNow());
    EXPECT_EQ(model->status(), Status::failed("Bucket is required."));
    EXPECT_TRUE(storage->savedRevisions.empty());
}

TEST_F(UploadSettingsModelTest, SuccessiveSavesCarryRisingRevisions)
{
    loadNow();
    model->setSettings(validSettings());
    model->setSecret("SK");
    EXPECT_TRUE(saveNow());
    EXPECT_TRUE(saveNow());
    // The test doesn't load between the saves, so the model itself must move from revision 0 to 1;
    // sending 0 twice would be refused as stale.
    EXPECT_EQ(storage->savedRevisions, (std::vector<int> { 0, 1 }));
    EXPECT_EQ(model->status(), Status::connected("Upload settings saved."));
}

TEST_F(UploadSettingsModelTest, StaleSaveReloadsAndSaysSo)
{
    loadNow();
    {
        // Plays the other app: the storage jumps to revision 5 while the model still holds 0. The
        // save below sends 0, is refused, and reports false only after the reload has brought in
        // the other app's draft. The following save then carries 5 and is accepted.
        std::lock_guard guard(storage->lock);
        storage->settings = validSettings();
        storage->settings.bucket = "changed-elsewhere";
        storage->secret = "OTHER";
        storage->revision = 5;
    }
    model->setSettings(validSettings());
    model->setSecret("SK");
    EXPECT_FALSE(saveNow());
    EXPECT_EQ(model->settings().bucket, "changed-elsewhere");
    EXPECT_EQ(model->revision(), 5);
    EXPECT_EQ(model->notice(), "Upload settings changed in another app.");

    // The next good save clears that notice, but not one the host put there.
    EXPECT_TRUE(saveNow());
    EXPECT_EQ(model->notice(), std::nullopt);
    model->setNotice("From the host");
    EXPECT_TRUE(saveNow());
    EXPECT_EQ(model->notice(), "From the host");
}

TEST_F(UploadSettingsModelTest, OtherSaveFailuresUseTheHostsText)
{
    loadNow();
    model->setSettings(validSettings());
    model->setSecret("SK");
    // The stale check answers false for this error, so there is no reload and the failure goes to
    // the status.
    storage->saveFails = true;
    EXPECT_FALSE(saveNow());
    EXPECT_EQ(model->status(), Status::failed("Error: disk full"));
}

TEST_F(UploadSettingsModelTest, ConnectionTestReportsTheStoragesAnswer)
{
    loadNow();
    model->setSettings(validSettings());
    model->setSecret("SK");
    // Paired by index with the expected statuses below, so both lists must keep the same order and
    // length.
    std::vector<std::pair<int, std::string>> answers { { 200, "" }, { 403, "" }, { 301, "" } };
    std::vector<Status> expected {
        Status::connected("Connected to bucket \u201Cshots\u201D."),
        Status::failed("Access denied (HTTP 403). Check the access key, secret and bucket permissions."),
        Status::failed("Unexpected redirect (HTTP 301) from the storage endpoint. Nothing was sent elsewhere. Check the endpoint and region."),
    };
    for (std::size_t i = 0; i < answers.size(); ++i) {
        int status = answers[i].first;
        model->setMakeClient([status](const S3Configuration& configuration) {
            ScriptedClient scripted([status](auto& request, auto&) {
                EXPECT_EQ(request.method, "HEAD");
                EXPECT_EQ(request.url, "https://storage.example/shots");
                return ScriptedTransport::Step(answer(status));
            });
            // The URL check above holds only for the configuration made from the typed draft, so
            // that one has to be put into the client.
            scripted.client.builder.configuration = configuration;
            return scripted.client;
        });
        model->testConnection();
        // The status must change before any event is processed; otherwise the wait below could
        // take the previous round's result for this one.
        EXPECT_EQ(model->status(), Status::testing());
        ASSERT_TRUE(processUntil([&] { return model->status().kind != Status::Kind::testing; }));
        EXPECT_EQ(model->status(), expected[i]);
    }
}

TEST_F(UploadSettingsModelTest, CancellingAndRestartingDropsTheEarlierResult)
{
    loadNow();
    model->setSettings(validSettings());
    model->setSecret("SK");
    // The first test's request is held until the test releases it.
    auto gate = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto released = std::make_shared<bool>(false);
    auto first = std::make_shared<bool>(true);
    model->setMakeClient([gate, released, first](const S3Configuration&) {
        // Copied by value before the flag flips, so each client remembers whether it belongs to
        // the first test. The first answers 200 after the gate opens, the second 403 at once.
        bool isFirst = *first;
        *first = false;
        ScriptedClient scripted([gate, released, isFirst](auto&, auto&) {
            if (isFirst) {
                std::unique_lock lock(gate->first);
                gate->second.wait(lock, [&] { return *released; });
                return ScriptedTransport::Step(answer(200));
            }
            return ScriptedTransport::Step(answer(403));
        });
        return scripted.client;
    });
    model->testConnection();
    // Starting again without cancelling replaces the running test. The failed status awaited next
    // can only come from the second client's 403.
    model->testConnection();
    ASSERT_TRUE(processUntil([&] { return model->status().kind == Status::Kind::failed; }));
    {
        // Set under the lock that the waiting request uses for its check, so the wake-up can't
        // fall between that check and its wait.
        std::lock_guard lock(gate->first);
        *released = true;
    }
    gate->second.notify_all();
    // Gives the late 200 a chance to arrive before the check. Without this the test could pass
    // merely because the result was still on its way.
    MainThread::drainForTesting();
    QCoreApplication::processEvents();
    EXPECT_EQ(model->status().kind, Status::Kind::failed) << "the first test's late success is dropped";

    model->cancelTest();
    EXPECT_EQ(model->status().kind, Status::Kind::failed) << "cancelling leaves a finished result";
}

TEST_F(UploadSettingsModelTest, CancelWhileTestingReturnsToIdle)
{
    loadNow();
    model->setSettings(validSettings());
    model->setSecret("SK");
    model->setMakeClient([](const S3Configuration& configuration) {
        ScriptedClient scripted([](auto&, auto&) { return ScriptedTransport::Step(answer(200)); });
        return scripted.client;
    });
    model->testConnection();
    model->cancelTest();
    // Idle at once, before any event runs. It is checked again after draining, because a 200 that
    // still got through would read as connected.
    EXPECT_EQ(model->status(), Status::idle());
    MainThread::drainForTesting();
    QCoreApplication::processEvents();
    EXPECT_EQ(model->status(), Status::idle());
}

TEST(UploadSettingsModelAgainstMoto, TestsTheRealBucketWithTheTypedSecret)
{
    MotoServer server;
    ASSERT_TRUE(server.isReady());
    // This test neither loads nor saves, so the storage callbacks are empty and only the typed
    // draft counts.
    UploadSettingsModel model([] { return UploadSettingsModel::Draft {}; }, [](auto&, auto&, int) {}, [](auto) { return false; }, "",
        &UploadSettingsModel::describe);
    model.setMakeClient([&](const S3Configuration& configuration) {
        CurlTransport::Options options;
        // The endpoint has to be https, so curl is given the server's own certificate file to
        // verify against.
        options.certificateAuthorityFile = server.certificateFile();
        return S3Client(configuration, std::make_shared<CurlTransport>(options));
    });
    UploadSettings settings;
    settings.endpoint = server.endpoint();
    settings.bucket = MotoServer::bucket;
    settings.accessKeyID = server.accessKeyID();
    settings.region = "us-east-1";
    model.setSettings(settings);

    model.setSecret(server.secretAccessKey());
    model.testConnection();
    ASSERT_TRUE(processUntil([&] { return model.status().kind != Status::Kind::testing; }));
    EXPECT_EQ(model.status(), Status::connected("Connected to bucket \u201Ckivo-uploads\u201D."));

    // Only the secret changes between the two runs, so the different outcome shows that the test
    // signs with the text typed last, without a save.
    model.setSecret("wrong");
    model.testConnection();
    ASSERT_TRUE(processUntil([&] { return model.status().kind != Status::Kind::testing; }));
    EXPECT_EQ(model.status().kind, Status::Kind::failed);
    // A HEAD carries no error document, so a refused signature reads as access denied.
    EXPECT_EQ(model.status().message, "Access denied (HTTP 403). Check the access key, secret and bucket permissions.");
}
