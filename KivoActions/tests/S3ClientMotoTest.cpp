/*
 * Runs the S3 client over real HTTP connections against a local moto server and compares what the
 * bucket holds with what was uploaded. The first tests talk to the server directly; the later ones
 * go through a proxy that fails or swallows chosen requests by rule. The server and its bucket are
 * shared by the whole suite, so each test works on keys of its own. Retry pauses are recorded
 * instead of slept, which keeps the runs short and lets tests check them.
 */
#include "LoopbackPeers.h"

#include "KivoActions/Upload/CurlTransport.h"
#include "KivoActions/Upload/S3Client.h"
#include "KivoActions/Upload/Sha256.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

using namespace kivo;
using namespace kivo::test;
using nlohmann::json;

namespace s3ClientMotoTestLocal {

class S3AgainstMoto : public testing::Test {
protected:
    static void SetUpTestSuite() { server = new MotoServer(); }
    // The proxy was built on the server, so it goes first; it may still be null if no test asked
    // for faults.
    static void TearDownTestSuite()
    {
        delete proxy;
        proxy = nullptr;
        delete server;
        server = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(server && server->isReady()) << "the moto server did not start"; }

    // Created on first use and then kept for the suite, so a test that uses it sets its own rules
    // before sending anything.
    static FaultProxy& faults()
    {
        if (!proxy)
            proxy = new FaultProxy(*server);
        return *proxy;
    }

    // An empty secret means the server's real one; a test passes another to provoke a signature
    // failure. The transport is told to accept the server's own certificate file.
    S3Client clientFor(const std::string& endpoint, std::string secret = {}, std::optional<double> timeoutCap = std::nullopt) const
    {
        CurlTransport::Options options;
        options.certificateAuthorityFile = server->certificateFile();
        options.timeoutCapSeconds = timeoutCap;
        S3Client client(S3Configuration { endpoint, MotoServer::bucket, "us-east-1",
                            { server->accessKeyID(), secret.empty() ? server->secretAccessKey() : secret } },
            std::make_shared<CurlTransport>(options));
        // Takes the place of the real pause between attempts. It still honours cancellation, and
        // it captures the shared pointer by value, so copies of the client keep writing to the
        // list that the test reads.
        client.wait = [pauses = pauses](S3Client::Duration d, const CancellationToken& token) {
            if (token.isCancelled())
                throw CancellationError();
            pauses->push_back(d);
        };
        return client;
    }

    std::filesystem::path writeFile(const std::string& name, const std::string& bytes) const { return folder.write(name, bytes); }

    // A generated file: every MiB block differs, so a misplaced or repeated part changes the digest.
    std::pair<std::filesystem::path, std::string> generatedFile(const std::string& name, std::int64_t size) const
    {
        auto path = folder / name;
        std::ofstream stream(path, std::ios::binary);
        // The fixed seed makes every run produce the same bytes for a given size.
        std::mt19937_64 random(42);
        Sha256 digest;
        std::string block(1 << 20, '\0');
        for (std::int64_t written = 0; written < size;) {
            // Eight bytes are filled at a time, which works out evenly because the block is 1 MiB.
            for (std::size_t i = 0; i < block.size(); i += 8) {
                auto value = random();
                std::memcpy(block.data() + i, &value, 8);
            }
            // The last block may be short: for 70 MiB + 123 the 71st pass writes 123 bytes. The
            // digest takes exactly the bytes written.
            auto take = std::size_t(std::min<std::int64_t>(std::int64_t(block.size()), size - written));
            stream.write(block.data(), std::streamsize(take));
            digest.update(block.data(), take);
            written += std::int64_t(take);
        }
        // The stream is flushed and closed when the function returns, so the caller can read the
        // complete file.
        return { path, SigV4Signer::hex(digest.finish()) };
    }

    template<class F>
    static S3Error s3ErrorOf(F&& f)
    {
        try {
            f();
        } catch (const S3Error& error) {
            return error;
        }
        ADD_FAILURE() << "no S3Error thrown";
        return S3Error::invalidResponse("none");
    }

    static inline MotoServer* server = nullptr;
    static inline FaultProxy* proxy = nullptr;
    TemporaryFolder folder;
    // Belongs to the single test, unlike the server, so counts of pauses start at zero each time.
    std::shared_ptr<std::vector<S3Client::Duration>> pauses = std::make_shared<std::vector<S3Client::Duration>>();
};

}
using namespace s3ClientMotoTestLocal;

TEST_F(S3AgainstMoto, SmallFileIsStoredWithItsTypeAndUploadId)
{
    // The explicit length of 8 plus 3000 filler bytes gives the 3008 expected below. The space in
    // the key also has to survive signing and sending.
    auto file = writeFile("shot one.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, 'x'));
    std::vector<std::int64_t> reports;
    clientFor(server->endpoint()).upload(file, "captures/shot one.png", [&](std::int64_t n) { reports.push_back(n); });

    auto stored = server->get("captures/shot one.png");
    ASSERT_FALSE(stored.contains("missing"));
    EXPECT_EQ(stored["length"], 3008);
    EXPECT_EQ(stored["sha256"], Sha256::hexOf(std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, 'x')));
    EXPECT_EQ(stored["contentType"], "image/png");
    EXPECT_EQ(stored["metadata"]["kivo-upload-id"].get<std::string>().size(), 36u);
    // Guards back(), which is undefined on an empty vector.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 3008);
}

TEST_F(S3AgainstMoto, EmptyFileIsAnEmptyObject)
{
    // The progress callback is empty here, so upload() has to cope without one.
    clientFor(server->endpoint()).upload(writeFile("empty.txt", ""), "empty.txt", {});
    EXPECT_EQ(server->get("empty.txt")["length"], 0);
}

TEST_F(S3AgainstMoto, TakenKeyIsRefusedAndTheStoredObjectKept)
{
    // Stored without the client, so the object is there before the upload begins and its digest
    // shows whether it was overwritten.
    server->put("taken.txt", "original");
    auto error = s3ErrorOf([&] { clientFor(server->endpoint()).upload(writeFile("taken.txt", "replacement"), "taken.txt", {}); });
    EXPECT_EQ(error, S3Error::objectExists("taken.txt"));
    EXPECT_EQ(server->get("taken.txt")["sha256"], Sha256::hexOf("original"));
}

TEST_F(S3AgainstMoto, WrongSecretIsRefusedBySignatureCheck)
{
    auto error = s3ErrorOf([&] { clientFor(server->endpoint(), "not-the-secret").upload(writeFile("a.txt", "a"), "wrong.txt", {}); });
    EXPECT_EQ(error.kind(), S3Error::Case::http);
    EXPECT_EQ(error.code(), "SignatureDoesNotMatch");
    EXPECT_EQ(error.errorDescription(), "Secret access key does not match the access key ID. Check Upload Settings.");
    // The refusal must also have left nothing in the bucket.
    EXPECT_TRUE(server->get("wrong.txt").contains("missing"));
}

// Keys with "." and ".." segments are signed and sent with the same path: the
// server checks the signature over the path it received, and the object lands
// in the bucket under exactly that key.
TEST_F(S3AgainstMoto, KeysWithDotSegmentsAreSentExactlyAsSigned)
{
    const std::vector<std::string> keys { "dots/a/../b.png", "../up.png", "dots/./here.png" };
    for (const auto& key : keys) {
        SCOPED_TRACE(key);
        auto client = clientFor(server->endpoint());
        EXPECT_NO_THROW(client.upload(writeFile("dots.png", "dot " + key), key, {})) << "the signature did not match";
        EXPECT_TRUE(client.exists(key));
    }
    const std::vector<std::string> stored = server->keys();
    for (const auto& key : keys)
        EXPECT_NE(std::find(stored.begin(), stored.end(), key), stored.end()) << key << " stored under another key";
    // These are the keys that would appear if a path were normalised on the way, for instance
    // "dots/a/../b.png" shortened to "dots/b.png".
    for (const char* squashed : { "dots/b.png", "up.png", "dots/here.png" })
        EXPECT_EQ(std::find(stored.begin(), stored.end(), squashed), stored.end()) << squashed;
}

TEST_F(S3AgainstMoto, ExistsAndBucketChecks)
{
    auto client = clientFor(server->endpoint());
    server->put("there.txt", "x");
    EXPECT_TRUE(client.exists("there.txt"));
    EXPECT_FALSE(client.exists("not-there.txt"));
    EXPECT_NO_THROW(client.checkBucket());

    // A copy is changed, so the first client keeps its valid bucket.
    auto other = client;
    other.builder.configuration.bucket = "no-such-bucket";
    auto error = s3ErrorOf([&] { other.checkBucket(); });
    EXPECT_EQ(error.status(), 404);
    EXPECT_EQ(error.errorDescription(), "Bucket not found (HTTP 404). Check the bucket name and endpoint.");
}

TEST_F(S3AgainstMoto, FileOverTheThresholdGoesInSixteenMebibyteParts)
{
    // With 16 MiB parts this makes four full ones, 64 MiB, and a fifth of 6 MiB + 123 bytes. The
    // ETag of a multipart object ends in its number of parts, hence the "-5" below.
    auto [file, digest] = generatedFile("big.bin", 70 * 1024 * 1024 + 123);
    std::int64_t last = 0;
    bool monotonic = true;
    clientFor(server->endpoint()).upload(file, "big.bin", [&](std::int64_t n) {
        // Parts must not make the reported progress jump back, and the last report has to equal
        // the file size.
        monotonic = monotonic && n >= last;
        last = n;
    });
    auto stored = server->get("big.bin");
    EXPECT_EQ(stored["sha256"], digest);
    EXPECT_EQ(stored["length"], 70 * 1024 * 1024 + 123);
    EXPECT_EQ(stored["etag"].get<std::string>().substr(stored["etag"].get<std::string>().find('-')), "-5\"");
    EXPECT_FALSE(stored["metadata"]["kivo-upload-id"].get<std::string>().empty());
    EXPECT_TRUE(monotonic);
    EXPECT_EQ(last, 70 * 1024 * 1024 + 123);
}

TEST_F(S3AgainstMoto, MultipartToATakenKeyFailsAtCompletionAndIsAborted)
{
    server->put("taken-big.bin", "original");
    auto client = clientFor(server->endpoint());
    // 5 MiB is the smallest size S3 accepts for any part but the last. The 6 MiB file passes the
    // threshold and splits into 5 MiB and 1 MiB.
    client.multipartThreshold = 5 * 1024 * 1024;
    client.partSize = 5 * 1024 * 1024;
    auto [file, digest] = generatedFile("big.bin", 6 * 1024 * 1024);
    EXPECT_EQ(s3ErrorOf([&] { client.upload(file, "taken-big.bin", {}); }), S3Error::objectExists("taken-big.bin"));
    EXPECT_EQ(server->get("taken-big.bin")["sha256"], Sha256::hexOf("original"));
    // Parts already uploaded stay in storage until the upload is completed or aborted, so the
    // refused one must be cleaned up.
    EXPECT_EQ(server->incompleteUploads(), 0);
}

// Faults between the client and the storage. Whatever happens on the wire, a
// write reaches the storage once, and success is claimed only when the object
// is the upload's.
TEST_F(S3AgainstMoto, PutAnswered500AfterLandingIsConfirmedWithoutASecondWrite)
{
    auto& proxy = faults();
    // The proxy passes the PUT on and then answers 500 itself. The object is stored although the
    // client sees a failure.
    proxy.setRules(json::array({ { { "method", "PUT" }, { "match", "/f500.txt" }, { "action", "forward-status:500" }, { "times", 1 } } }));
    clientFor(proxy.endpoint()).upload(writeFile("f500.txt", "hello"), "f500.txt", {});
    EXPECT_EQ(proxy.forwardedCount("PUT", "/f500.txt"), 1);
    EXPECT_EQ(server->get("f500.txt")["sha256"], Sha256::hexOf("hello"));
}

TEST_F(S3AgainstMoto, PutWhoseConnectionIsResetBeforeLandingIsSentAgain)
{
    auto& proxy = faults();
    // Here the reset comes before anything is forwarded, so the single forwarded PUT counted below
    // is the second attempt, sent after one 500 ms pause.
    proxy.setRules(json::array({ { { "method", "PUT" }, { "match", "/reset.txt" }, { "action", "reset" }, { "times", 1 } } }));
    clientFor(proxy.endpoint()).upload(writeFile("reset.txt", "hello"), "reset.txt", {});
    EXPECT_EQ(proxy.forwardedCount("PUT", "/reset.txt"), 1);
    EXPECT_EQ(server->get("reset.txt")["sha256"], Sha256::hexOf("hello"));
    EXPECT_EQ(*pauses, std::vector<S3Client::Duration> { std::chrono::milliseconds(500) });
}

TEST_F(S3AgainstMoto, PutThatLandsButIsNeverAnsweredIsConfirmed)
{
    auto& proxy = faults();
    proxy.setRules(json::array({ { { "method", "PUT" }, { "match", "/stall.txt" }, { "action", "forward-stall" }, { "times", 1 } } }));
    // A stalled answer is given up on after three seconds instead of sixty.
    clientFor(proxy.endpoint(), {}, 3.0).upload(writeFile("stall.txt", "hello"), "stall.txt", {});
    EXPECT_EQ(proxy.forwardedCount("PUT", "/stall.txt"), 1);
    EXPECT_EQ(server->get("stall.txt")["sha256"], Sha256::hexOf("hello"));
}

TEST_F(S3AgainstMoto, PutNeverAcceptedReportsTheUnknownOutcome)
{
    auto& proxy = faults();
    // Without "times" the rule applies to each matching PUT, so none gets through and the final
    // 503 is what the caller sees.
    proxy.setRules(json::array({ { { "method", "PUT" }, { "match", "/down.txt" }, { "action", "status:503" } } }));
    auto error = s3ErrorOf([&] { clientFor(proxy.endpoint()).upload(writeFile("down.txt", "hello"), "down.txt", {}); });
    EXPECT_EQ(error.status(), 503);
    EXPECT_EQ(proxy.forwardedCount("PUT", "/down.txt"), 0);
    EXPECT_TRUE(server->get("down.txt").contains("missing"));
}

TEST_F(S3AgainstMoto, ReadAnswered503IsRetriedTwice)
{
    auto& proxy = faults();
    // The first two HEADs are answered 503 and the third reaches the storage, where the key is
    // absent: false is a real answer, reached after two pauses.
    proxy.setRules(json::array({ { { "method", "HEAD" }, { "match", "/flaky.txt" }, { "action", "status:503" }, { "times", 2 } } }));
    EXPECT_FALSE(clientFor(proxy.endpoint()).exists("flaky.txt"));
    EXPECT_EQ(pauses->size(), 2u);
}

TEST_F(S3AgainstMoto, MultipartSurvivesAFailedPartAndALostCompletionAnswer)
{
    auto& proxy = faults();
    // Parts 2 and 3 fail once each, one by status and one by connection. The third rule drops the
    // answer to a completion that the storage did receive; it does not touch the POST that starts
    // an upload, whose query has no uploadId.
    proxy.setRules(json::array({
        { { "method", "PUT" }, { "match", "partNumber=2" }, { "action", "status:503" }, { "times", 1 } },
        { { "method", "PUT" }, { "match", "partNumber=3" }, { "action", "reset" }, { "times", 1 } },
        { { "method", "POST" }, { "match", "uploadId=" }, { "action", "forward-reset" }, { "times", 1 } },
    }));
    auto client = clientFor(proxy.endpoint());
    client.multipartThreshold = 5 * 1024 * 1024;
    client.partSize = 5 * 1024 * 1024;
    // 16 MiB + 7 bytes in 5 MiB parts gives three full parts and a fourth of 1 MiB + 7.
    auto [file, digest] = generatedFile("faulty.bin", 16 * 1024 * 1024 + 7);
    client.upload(file, "faulty.bin", {});
    EXPECT_EQ(server->get("faulty.bin")["sha256"], digest);
    EXPECT_EQ(proxy.forwardedCount("POST", "uploadId="), 1) << "the completion was never sent twice";
    EXPECT_EQ(server->incompleteUploads(), 0);
}
