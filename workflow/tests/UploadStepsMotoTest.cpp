#include "LoopbackPeers.h"
#include "WorkflowTestSupport.h"

#include "KivoActions/Upload/CurlTransport.h"
#include "KivoActions/Upload/Sha256.h"
#include "workflow/UploadSteps.h"

#include <gtest/gtest.h>

#include <QString>

using namespace kivo;
using namespace kivo::test;

namespace {

class UploadStepsAgainstMoto : public testing::Test {
protected:
    // Objects stay on the server from one test to the next. All tests share one workflow ID, so
    // they keep apart by using different file names and contents, which both enter the object key.
    static void SetUpTestSuite() { server = new MotoServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    UploadStepsAgainstMoto()
    {
        store->setChangeNotifier([] {});
        UploadSettings settings;
        settings.endpoint = server->endpoint();
        settings.bucket = MotoServer::bucket;
        settings.accessKeyID = server->accessKeyID();
        settings.region = "us-east-1";
        // The blanks and slashes are deliberate: object keys must start with plain "shots/".
        settings.pathPrefix = " /shots/ ";
        settings.publicURLBase = "https://cdn.example.test/files/";
        configuration.save(settings, server->secretAccessKey(), 0);
        // The factory counts the clients it makes, so a test can prove that an upload stopped
        // before it got that far. The client's wait is replaced by one that returns at once, so
        // its pauses cost no time.
        clients.r2 = [this](const S3Configuration& configuration) {
            CurlTransport::Options options;
            options.certificateAuthorityFile = server->certificateFile();
            options.timeoutCapSeconds = 5;
            S3Client client(configuration, std::make_shared<CurlTransport>(options));
            client.wait = [](S3Client::Duration, const CancellationToken&) { };
            ++clientsMade;
            return client;
        };
    }
    // The expected settings are those the caller believes are saved; the upload is refused if they
    // differ. Without them, no such comparison is asked for.
    StepRecord upload(const std::filesystem::path& file, std::optional<UploadSettings> expected = std::nullopt)
    {
        return UploadSteps::upload(file, UploadDestination::r2, coordinator, configuration, workflowID, "upload",
            [](std::int64_t) { }, clients, std::nullopt, expected, task);
    }

    static inline MotoServer* server = nullptr;
    TemporaryFolder folder;
    std::shared_ptr<WorkflowStore> store = std::make_shared<WorkflowStore>(folder / "workflow.sqlite");
    std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
    SharedUploadConfiguration configuration { store, secrets };
    WorkflowCoordinator coordinator { store, "app.kivo.test.upload" };
    UploadClients clients;
    int clientsMade = 0;
    TaskCancellation task;
    std::string workflowID = "A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF";
};

TEST_F(UploadStepsAgainstMoto, UploadIsRecordedAndTheSameStepIsNotUploadedTwice)
{
    auto file = folder.write("Shot 1.png", "png bytes for the step");
    auto record = upload(file);
    ASSERT_EQ(record.state, StepState::succeeded);
    const auto& result = *record.result;
    EXPECT_EQ(result.remoteKey->rfind("shots/a1b2c3d4-e5f6-4711-8899-aabbccddeeff/", 0), 0u);
    // The last 11 characters are the slash and the ten of the file name. The remote key keeps the
    // space as it is, while the link has it as %20.
    EXPECT_EQ(result.remoteKey->substr(result.remoteKey->size() - 11), "/Shot 1.png");
    EXPECT_EQ(result.link->rfind("https://cdn.example.test/files/shots/a1b2c3d4-", 0), 0u);
    EXPECT_NE(result.link->find("Shot%201.png"), std::string::npos);
    EXPECT_EQ(result.bucket, MotoServer::bucket);
    EXPECT_EQ(result.byteCount, 22);
    auto stored = server->get(*result.remoteKey);
    EXPECT_EQ(stored.at("sha256"), Sha256::hexOf("png bytes for the step"));

    auto again = upload(file);
    EXPECT_EQ(again, record); // confirmed by a HEAD request, not uploaded again
    EXPECT_EQ(server->get(*result.remoteKey).at("etag"), stored.at("etag"));
}

TEST_F(UploadStepsAgainstMoto, ObjectAlreadyThereFromALostAttemptIsTakenAsTheResult)
{
    auto file = folder.write("lost.png", "landed before the crash");
    // An earlier attempt wrote the object and died before recording it.
    auto key = StepKey { workflowID, "upload", "upload.r2", 1, Sha256::hexOf("landed before the crash"),
        Sha256::hexOf(UploadSteps::optionsDescriptor("lost.png")),
        Sha256::hexOf(UploadSteps::r2DestinationDescriptor(configuration.snapshot().settings)), 1 };
    auto objectKey = key.objectKey("lost.png", configuration.snapshot().settings);
    server->put(objectKey, "landed before the crash");
    ASSERT_EQ(store->claim(key, "dead").kind, Claim::Kind::acquired);
    store->transaction([&] {
        auto r = store->record(key);
        // This store runs on real clocks, so the lease is aged by editing the record. Both the
        // wall heartbeat and the boot-time stamp go back 120 s, past the 60 s limit; the boot-time
        // stamp is the one that counts for records written on this machine.
        r->heartbeat -= 120;
        r->leaseUptime = *r->leaseUptime - 120;
        store->upsert(*r);
    });
    auto record = upload(file);
    EXPECT_EQ(record.state, StepState::succeeded);
    // The claim by "dead" was attempt 1, and taking over its lapsed lease makes 2.
    EXPECT_EQ(record.attempt, 2);
    EXPECT_EQ(record.result->remoteKey, objectKey);
}

TEST_F(UploadStepsAgainstMoto, ChangedSettingsAndMissingSecretFailBeforeAnythingIsSent)
{
    auto file = folder.write("a.png", "x");
    auto expected = configuration.snapshot().settings;
    expected.region = "eu-west-1";
    try {
        upload(file, expected);
        FAIL();
    } catch (const WorkflowError& error) {
        EXPECT_EQ(error.kind(), WorkflowError::Case::staleRevision);
    }
    // The second upload passes no expected settings, so it gets past that comparison and fails on
    // the missing secret instead.
    secrets->value.reset();
    EXPECT_THROW(upload(file), UploadSettingsError);
    EXPECT_EQ(clientsMade, 0);
    // No row means that the step was never claimed, so neither refusal leaves behind a failed step
    // that would answer later uploads.
    EXPECT_TRUE(store->execute("SELECT * FROM steps").empty());
}

TEST_F(UploadStepsAgainstMoto, DestinationIdentityCoversSettingsButNotTheSecret)
{
    auto settings = configuration.snapshot().settings;
    auto other = settings;
    other.bucket = "other";
    EXPECT_NE(UploadSteps::r2DestinationDescriptor(settings), UploadSteps::r2DestinationDescriptor(other));
    UploadSettings plain;
    plain.endpoint = "https://s3.example/x";
    // The text has sorted members and escaped slashes, and it writes empty fields out; the region
    // defaults to "auto". The secret has no member, so replacing it keeps the destination's
    // identity.
    EXPECT_EQ(canonicalSettingsJson(plain),
        R"({"accessKeyID":"","bucket":"","endpoint":"https:\/\/s3.example\/x","pathPrefix":"","publicURLBase":"","region":"auto"})");
    EXPECT_EQ(UploadSteps::filebinDestinationDescriptor(std::nullopt), "https://filebin.net/");
    // The length is given because the text contains a zero byte, at which a plain C string would
    // end: 5 for the name, 1 for the zero and 18 for the rest make 24.
    EXPECT_EQ(UploadSteps::optionsDescriptor("a.png"), std::string("a.png\0remote-link-or-key", 24));
}

}
