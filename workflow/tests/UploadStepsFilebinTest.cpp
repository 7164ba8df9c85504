#include "LoopbackPeers.h"
#include "WorkflowTestSupport.h"

#include "KivoActions/Upload/CurlTransport.h"
#include "KivoActions/Upload/Sha256.h"
#include "workflow/UploadSteps.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

class NoSecrets final : public WorkflowSecretStore {
public:
    std::optional<std::string> read() override
    {
        ++reads;
        return std::nullopt;
    }
    void replace(const std::string&) override { }
    int reads = 0;
};

// The upload step against the loopback Filebin stand-in (TLS, checks the body's
// SHA-256 and length, remembers every request).
class UploadStepsAgainstFilebin : public FilebinServerSuite {
protected:
    UploadStepsAgainstFilebin()
    {
        store->setChangeNotifier([] {});
        clients.filebin = server->client();
        clients.r2 = [](const S3Configuration&) -> S3Client { throw std::logic_error("no storage client for Filebin"); };
    }
    static std::string base() { return server->base(); }

    StepRecord upload(const std::filesystem::path& file, std::optional<FilebinUploadTarget> target)
    {
        return UploadSteps::upload(file, UploadDestination::filebin, coordinator, configuration, workflowID, "share",
            [this](std::int64_t sent) { progress.push_back(sent); }, clients, target, std::nullopt, task);
    }

    // The step's record for a file uploaded without a target.
    std::optional<StepRecord> recordOf(const std::string& name, const std::string& bytes)
    {
        const StepKey key { workflowID, "share", "upload.filebin", 1, Sha256::hexOf(bytes),
            Sha256::hexOf(UploadSteps::optionsDescriptor(name)),
            Sha256::hexOf(UploadSteps::filebinDestinationDescriptor(std::nullopt)), 1 };
        std::lock_guard guard(store->lock());
        return store->record(key);
    }

    TemporaryFolder files;
    std::shared_ptr<WorkflowStore> store = std::make_shared<WorkflowStore>(files / "workflow.sqlite");
    std::shared_ptr<NoSecrets> secrets = std::make_shared<NoSecrets>();
    SharedUploadConfiguration configuration { store, secrets };
    WorkflowCoordinator coordinator { store, "app.kivo.test.filebin" };
    UploadClients clients;
    TaskCancellation task;
    std::vector<std::int64_t> progress;
    std::string workflowID = "0B8E6C14-3F2A-4D5B-9C7E-1A2B3C4D5E6F";
};

TEST_F(UploadStepsAgainstFilebin, TargetUploadIsRecordedWithTheReceiptAndNeverConfirmed)
{
    const std::string bytes(200 * 1024, 'f');
    auto file = files.write("Shot 7.png", bytes);
    const auto before = server->uploadCount();
    auto record = upload(file, FilebinUploadTarget { "sharedbin", "renamed \u00e9.png" });
    ASSERT_EQ(record.state, StepState::succeeded);
    const auto& result = *record.result;
    EXPECT_EQ(result.remoteKey, "renamed \u00e9.png");
    EXPECT_EQ(result.bucket, "sharedbin");
    EXPECT_EQ(result.link, FilebinClient::binURL("sharedbin", base()));
    EXPECT_EQ(result.byteCount, std::int64_t(bytes.size()));
    EXPECT_TRUE(result.expiresAt);
    EXPECT_EQ(server->remembered("/__stored/sharedbin/renamed%20%C3%A9.png")["sha256"], Sha256::hexOf(bytes));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), std::int64_t(bytes.size()));
    EXPECT_EQ(secrets->reads, 0); // Filebin never reads the storage secret

    // The key: Filebin identity base plus the bin, the target's name in the options.
    auto key = StepKey { workflowID, "share", "upload.filebin", 1, Sha256::hexOf(bytes),
        Sha256::hexOf(UploadSteps::optionsDescriptor("renamed \u00e9.png")),
        Sha256::hexOf(std::string("https://filebin.net/sharedbin")), 1 };
    EXPECT_EQ(record.key, key);

    // A Filebin result cannot be confirmed, so the same step uploads again.
    auto again = upload(file, FilebinUploadTarget { "sharedbin", "renamed \u00e9.png" });
    EXPECT_EQ(again.state, StepState::succeeded);
    EXPECT_EQ(again.attempt, 1); // the unconfirmed result was set aside: a fresh first attempt
    EXPECT_EQ(server->uploadCount(), before + 2);
}

TEST_F(UploadStepsAgainstFilebin, WithoutTargetEachRunMakesANewBin)
{
    auto file = files.write("note.txt", "a short note");
    auto first = upload(file, std::nullopt);
    auto second = upload(file, std::nullopt);
    ASSERT_EQ(first.state, StepState::succeeded);
    ASSERT_EQ(second.state, StepState::succeeded);
    EXPECT_EQ(first.key, second.key);
    EXPECT_EQ(first.result->remoteKey, "note.txt");
    EXPECT_EQ(first.result->bucket->size(), 20u);
    EXPECT_NE(first.result->bucket, second.result->bucket);
    EXPECT_EQ(server->remembered("/__stored/" + *second.result->bucket + "/note.txt")["length"], 12);
}

TEST_F(UploadStepsAgainstFilebin, FailedUploadEndsAsOutcomeUnknownAndIsNotSentAgain)
{
    auto file = files.write("lost.png", "answer lost");
    const auto before = server->uploadCount();
    // The stand-in stores the file but answers 200 instead of 201: the outcome is unknown.
    auto record = upload(file, FilebinUploadTarget { "status-200", "lost.png" });
    EXPECT_EQ(record.state, StepState::outcomeUnknown);
    EXPECT_FALSE(record.result);
    EXPECT_EQ(server->uploadCount(), before + 1);

    auto again = upload(file, FilebinUploadTarget { "status-200", "lost.png" });
    EXPECT_EQ(again, record);
    EXPECT_EQ(server->uploadCount(), before + 1);
}

TEST_F(UploadStepsAgainstFilebin, ARefusalFailsWithFilebinsErrorAndAServerErrorStaysUnknown)
{
    auto file = files.write("refused.png", "refused bytes");
    // A refusal proves nothing was stored: the step fails with the service's own error.
    server->setMode({ { "status", 403 } });
    try {
        upload(file, std::nullopt);
        ADD_FAILURE() << "a refused upload returned";
    } catch (const FilebinError& error) {
        EXPECT_EQ(error, FilebinError::http(403));
    }
    // A server error may come after the file was stored: the outcome stays unknown.
    server->setMode({ { "status", 502 } });
    auto unknown = upload(files.write("maybe.png", "maybe stored"), std::nullopt);
    server->setMode(nlohmann::json::object());
    EXPECT_EQ(unknown.state, StepState::outcomeUnknown);

    // The step is recorded as failed, not unknown; asking again answers the
    // record without sending (a retry from the editor is a new step).
    const auto before = server->uploadCount();
    auto again = upload(file, std::nullopt);
    EXPECT_EQ(again.state, StepState::failed);
    EXPECT_EQ(server->uploadCount(), before);
}

// A transport that fails every exchange the same way, before any answer.
class FailingFilebinTransport final : public HttpTransport {
public:
    explicit FailingFilebinTransport(TransportError::Code code) : m_code(code) { }
    HttpResponse perform(const HttpRequest&, const HttpBody&, const ByteProgress&, const CancellationToken&) override
    {
        throw TransportError(m_code, "the exchange failed");
    }

private:
    TransportError::Code m_code;
};

TEST_F(UploadStepsAgainstFilebin, NoConnectionIsADefiniteFailureAndALostOneStaysUnknown)
{
    struct Case {
        TransportError::Code code;
        StepState state;
    };
    using C = TransportError::Code;
    // Offline, an unknown host or a refused connection sent nothing: the upload
    // failed and may be tried again. A connection lost or timed out mid-way
    // may have stored the file.
    const Case cases[] = {
        { C::notConnectedToInternet, StepState::failed },
        { C::cannotFindHost, StepState::failed },
        { C::dnsLookupFailed, StepState::failed },
        { C::cannotConnectToHost, StepState::failed },
        { C::networkConnectionLost, StepState::outcomeUnknown },
        { C::timedOut, StepState::outcomeUnknown },
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index);
        clients.filebin = FilebinClient(std::make_shared<FailingFilebinTransport>(c.code));
        const std::string name = "offline-" + std::to_string(index) + ".png";
        const std::string bytes = "bytes " + std::to_string(index++);
        const auto file = files.write(name, bytes);
        std::optional<StepRecord> record;
        try {
            record = upload(file, std::nullopt);
        } catch (const TransportError& error) {
            EXPECT_EQ(error.code(), c.code);
        }
        const auto stored = recordOf(name, bytes);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->state, c.state);
        EXPECT_EQ(record.has_value(), c.state == StepState::outcomeUnknown);
    }
}

TEST_F(UploadStepsAgainstFilebin, ARefusedConnectionFailsWithoutAnUncertainOutcome)
{
    // A port nobody listens on: curl cannot connect, nothing was sent.
    clients.filebin = server->client();
    clients.filebin.base = "https://127.0.0.1:9";
    const auto file = files.write("refused-connection.png", "never sent");
    EXPECT_THROW(upload(file, std::nullopt), TransportError);
    const auto stored = recordOf("refused-connection.png", "never sent");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->state, StepState::failed);
}

}
