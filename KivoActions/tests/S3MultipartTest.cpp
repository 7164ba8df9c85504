/*
 * Runs S3Client's multipart upload against a small in-memory store, with no network.
 * MultipartFixture builds a ScriptedClient whose handler passes each request to a shared
 * MultipartStore. The store plays create, part, complete, abort and HEAD, and remembers what
 * reached it. A test can set the store's intercept to replace chosen answers before the upload
 * starts, then judges the outcome from the thrown error, the store's flags and the transport's
 * record of sent requests.
 */
#include "ScriptedTransport.h"

#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

using namespace kivo;
using namespace kivo::test;
using Code = TransportError::Code;

namespace s3MultipartTestLocal {

// A multipart storage in miniature: one upload at a time, parts kept by number.
struct MultipartStore {
    std::map<int, std::string> parts;
    bool completed = false;
    bool aborted = false;
    std::optional<std::string> completedId;
    std::int64_t completedLength = 0;
    std::string uploadIdMeta;
    // Asked before the store acts. A returned step replaces the normal answer and leaves the store
    // untouched, so an intercepted part isn't kept and an intercepted completion doesn't set
    // completed. An empty optional lets the request through.
    std::function<std::optional<ScriptedTransport::Step>(const HttpRequest&, const std::string&)> intercept;

    ScriptedTransport::Step handle(const HttpRequest& request, const std::string& body)
    {
        if (intercept)
            if (auto step = intercept(request, body))
                return *step;
        const auto& url = request.url;
        // Create and complete are both POSTs, told apart by the query: "?uploads=" against
        // "uploadId=".
        if (request.method == "POST" && url.find("?uploads=") != std::string::npos) {
            uploadIdMeta = request.header("x-amz-meta-kivo-upload-id");
            return answer(200, "<InitiateMultipartUploadResult><UploadId>UP&amp;1</UploadId></InitiateMultipartUploadResult>");
        }
        // Must come before the plain PUT branch below, which would otherwise answer parts without
        // storing them or giving an ETag.
        if (request.method == "PUT" && url.find("partNumber=") != std::string::npos) {
            // 11 is the length of "partNumber=". stoi stops at the first non-digit, so query
            // parameters after the number do no harm.
            int number = std::stoi(url.substr(url.find("partNumber=") + 11));
            // Keyed by number, so a part sent twice replaces itself and parts.size() counts
            // distinct parts, not requests.
            parts[number] = body;
            return answer(200, {}, { { "ETag", "\"e&" + std::to_string(number) + "\"" } });
        }
        if (request.method == "POST" && url.find("uploadId=") != std::string::npos) {
            completed = true;
            completedLength = 0;
            for (auto& [n, p] : parts)
                completedLength += std::int64_t(p.size());
            completedId = uploadIdMeta;
            return answer(200, "<CompleteMultipartUploadResult><ETag>x</ETag></CompleteMultipartUploadResult>");
        }
        if (request.method == "PUT")
            return answer(200);
        if (request.method == "DELETE") {
            aborted = true;
            return answer(204);
        }
        if (request.method == "HEAD") {
            // completedId is dereferenced only once completed is true. A test that sets completed
            // by hand must therefore set completedId too.
            if (!completed)
                return answer(404);
            return answer(200, {}, { { "Content-Length", std::to_string(completedLength) }, { "x-amz-meta-kivo-upload-id", *completedId } });
        }
        return answer(400);
    }
};

struct MultipartFixture : testing::Test {
    TemporaryFolder folder;
    std::shared_ptr<MultipartStore> store = std::make_shared<MultipartStore>();
    // The handler reaches the store through its own copy of the pointer, so an intercept set after
    // construction still takes effect. Members are initialised in declaration order, so store has
    // to stay above s.
    ScriptedClient s { [store = store](auto& r, auto& b) { return store->handle(r, b); } };

    std::filesystem::path makeFile(std::size_t size)
    {
        std::string bytes(size, '\0');
        // The 26-letter cycle doesn't line up with 16-byte parts: part 1 starts at 'a' and part 2
        // at 'q'. Bytes taken from the wrong offset would therefore differ.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = char('a' + i % 26);
        return folder.write("big.bin", bytes);
    }
    MultipartFixture()
    {
        // Scaled down: 64-byte threshold, 16-byte parts.
        s.client.multipartThreshold = 64;
        s.client.partSize = 16;
    }
};

}
using namespace s3MultipartTestLocal;

TEST_F(MultipartFixture, ThresholdPlusOneGoesInFourFullPartsAndOneByte)
{
    // 65 bytes is one over the threshold: 4 × 16 = 64, plus a fifth part of 1 byte.
    auto file = makeFile(65);
    std::vector<std::int64_t> reports;
    s.client.upload(file, "k.bin", [&](std::int64_t sent) { reports.push_back(sent); });
    // Has to be fatal and come first, because operator[] below would insert an empty entry for a
    // missing part.
    ASSERT_EQ(store->parts.size(), 5u);
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(store->parts[n].size(), 16u);
    EXPECT_EQ(store->parts[5].size(), 1u);
    EXPECT_TRUE(store->completed);
    EXPECT_FALSE(store->aborted);
    // The transport reports every request body from 0, so totals that never fall and end at 65
    // show that earlier parts are counted in.
    EXPECT_EQ(reports.back(), 65);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));

    // The completion is conditional and lists every ETag, escaped, quotes kept.
    auto& complete = s.transport->sent[s.transport->sent.size() - 1];
    EXPECT_EQ(complete.request.header("If-None-Match"), "*");
    // The store's ETag for part 1 is "e&1", quotes included. Only the ampersand is escaped in the
    // XML.
    EXPECT_NE(complete.body.find("<Part><PartNumber>1</PartNumber><ETag>\"e&amp;1\"</ETag></Part>"), std::string::npos);
    // rfind with position 0 can match only at the start, which makes this a "starts with" check.
    EXPECT_EQ(complete.body.rfind("<CompleteMultipartUpload>", 0), 0u);
    // The UploadId is decoded from the XML and re-encoded in the query.
    EXPECT_NE(complete.request.url.find("uploadId=UP%261"), std::string::npos);
}

// The threshold itself still belongs to the single PUT; only a larger file is split.
TEST_F(MultipartFixture, ExactThresholdGoesAsOnePut)
{
    auto file = makeFile(64);
    s.client.upload(file, "k.bin", {});
    EXPECT_TRUE(store->parts.empty());
    EXPECT_EQ(s.transport->count("PUT"), 1u);
}

// A FIFO named like a file to upload is refused at once, nothing sent: it is
// never opened to wait for a writer that may never come.
TEST_F(MultipartFixture, AFifoIsRefusedWithoutWaitingAndNothingIsSent)
{
    const auto fifo = folder.path() / "shot.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(s.client.upload(fifo, "k.png", {}), std::filesystem::filesystem_error);
    EXPECT_TRUE(s.transport->sent.empty());
}

TEST_F(MultipartFixture, WholePartsLeaveNoEmptyTail)
{
    // 80 is exactly 5 × 16, so a loop that ran once too often would leave a sixth, empty entry.
    auto file = makeFile(80);
    s.client.upload(file, "k.bin", {});
    EXPECT_EQ(store->parts.size(), 5u);
}

TEST(S3Multipart, PartSizeKeepsWithinTenThousandParts)
{
    // 200,000,000,000 bytes over 10,000 parts need 20,000,000 bytes each, so the part size is
    // raised to that. The next size needs 16,777,216 bytes a part, for which the default still
    // suffices.
    EXPECT_EQ(S3Client::effectivePartSize(S3Client::defaultPartSize, 200'000'000'000), 20'000'000);
    EXPECT_EQ(S3Client::effectivePartSize(S3Client::defaultPartSize, 167'772'160'000), S3Client::defaultPartSize);
}

// The status says success, so only the body can reveal the failure. The error keeps the 200
// together with the code and message from the document.
TEST_F(MultipartFixture, ErrorDocumentInA200CompletionFailsAndAborts)
{
    store->intercept = [](const HttpRequest& r, const std::string&) -> std::optional<ScriptedTransport::Step> {
        if (r.method == "POST" && r.url.find("uploadId=") != std::string::npos)
            return answer(200, "<Error><Code>InternalError</Code><Message>later</Message></Error>");
        return std::nullopt;
    };
    try {
        s.client.upload(makeFile(65), "k.bin", {});
        FAIL();
    } catch (const S3Error& e) {
        EXPECT_EQ(e, S3Error::http(200, "InternalError", "later"));
        EXPECT_EQ(e.errorDescription(), "Storage returned HTTP 200 \u2014 InternalError: later");
    }
    EXPECT_TRUE(store->aborted);
}

// The completion carries If-None-Match: *, so a 412 means that the key is already in use. It
// surfaces as objectExists, and the uploaded parts are still dropped by an abort.
TEST_F(MultipartFixture, TakenKeyAtCompletionIsReportedAndAborted)
{
    store->intercept = [](const HttpRequest& r, const std::string&) -> std::optional<ScriptedTransport::Step> {
        if (r.method == "POST" && r.url.find("uploadId=") != std::string::npos)
            return answer(412);
        return std::nullopt;
    };
    try {
        s.client.upload(makeFile(65), "k.bin", {});
        FAIL();
    } catch (const S3Error& e) {
        EXPECT_EQ(e, S3Error::objectExists("k.bin"));
    }
    EXPECT_TRUE(store->aborted);
}

// A part's ETag has to be listed in the completion, so a 200 without one can't be used and ends
// the upload.
TEST_F(MultipartFixture, PartWithoutETagFailsAndAborts)
{
    store->intercept = [](const HttpRequest& r, const std::string&) -> std::optional<ScriptedTransport::Step> {
        if (r.method == "PUT" && r.url.find("partNumber=2") != std::string::npos)
            return answer(200);
        return std::nullopt;
    };
    try {
        s.client.upload(makeFile(65), "k.bin", {});
        FAIL();
    } catch (const S3Error& e) {
        EXPECT_EQ(e, S3Error::invalidResponse("Part 2 has no ETag."));
    }
    EXPECT_TRUE(store->aborted);
}

TEST_F(MultipartFixture, PartAnswered503IsSentAgainWithTheSameBytes)
{
    int failures = 1;
    store->intercept = [&](const HttpRequest& r, const std::string&) -> std::optional<ScriptedTransport::Step> {
        // The counter is touched only when the first two conditions hold, so other requests don't
        // use it up. Part 3 gets 503 once, then reaches the store.
        if (r.method == "PUT" && r.url.find("partNumber=3") != std::string::npos && failures-- > 0)
            return answer(503);
        return std::nullopt;
    };
    s.client.upload(makeFile(65), "k.bin", {});
    std::vector<std::string> third;
    for (auto& sent : s.transport->sent)
        if (sent.request.url.find("partNumber=3") != std::string::npos)
            third.push_back(sent.body);
    // The transport records a request before answering it, so the failed attempt is listed as well
    // as the repeat.
    ASSERT_EQ(third.size(), 2u);
    EXPECT_EQ(third[0], third[1]);
    EXPECT_TRUE(store->completed);
}

// The first completion times out while HEAD still gives 404, since completed is false. The second
// gets NoSuchUpload, but by then HEAD shows 65 bytes and the upload id noted at creation. That
// match lets the client treat the upload as its own success, so it neither throws nor aborts.
TEST_F(MultipartFixture, CompletionTimedOutThenNoSuchUploadIsConfirmedByTheHead)
{
    int completions = 0;
    store->intercept = [&](const HttpRequest& r, const std::string& body) -> std::optional<ScriptedTransport::Step> {
        if (r.method == "POST" && r.url.find("uploadId=") != std::string::npos) {
            if (++completions == 1) {
                // It landed, but the answer was lost and the object is not yet visible.
                store->completedId = store->uploadIdMeta;
                store->completedLength = 65;
                return ScriptedTransport::Step(Code::timedOut);
            }
            store->completed = true;
            return errorDocument(404, "NoSuchUpload", "gone");
        }
        return std::nullopt;
    };
    EXPECT_NO_THROW(s.client.upload(makeFile(65), "k.bin", {}));
    EXPECT_EQ(completions, 2);
    EXPECT_FALSE(store->aborted);
}

TEST_F(MultipartFixture, TruncatedFileFailsAsChangedAndAborts)
{
    auto file = makeFile(65);
    store->intercept = [&](const HttpRequest& r, const std::string&) -> std::optional<ScriptedTransport::Step> {
        // The cut happens after part 1's bytes were read. Of the 20 bytes left, part 2 would find
        // only 4 of its 16.
        if (r.method == "PUT" && r.url.find("partNumber=1") != std::string::npos)
            std::filesystem::resize_file(file, 20);
        return std::nullopt;
    };
    try {
        // Called directly with the size fixed at 65, so the file no longer matches what the caller
        // promised.
        s.client.multipartUpload(file, 65, "k.bin", "application/octet-stream", {});
        FAIL();
    } catch (const S3Error& e) {
        EXPECT_EQ(e, S3Error::fileChanged("big.bin"));
    }
    EXPECT_TRUE(store->aborted);
    EXPECT_FALSE(store->completed);
}

// The transport throws on a cancelled token before it reaches the handler. The store can thus see
// the DELETE only if the abort is sent without the caller's cancelled token.
TEST_F(MultipartFixture, CancellationAbortsEvenThoughTheCallerIsCancelled)
{
    CancellationToken token;
    store->intercept = [&](const HttpRequest& r, const std::string&) -> std::optional<ScriptedTransport::Step> {
        if (r.method == "PUT" && r.url.find("partNumber=2") != std::string::npos)
            token.cancel();
        return std::nullopt;
    };
    EXPECT_THROW(s.client.upload(makeFile(65), "k.bin", {}, token), CancellationError);
    EXPECT_TRUE(store->aborted);
    EXPECT_FALSE(store->completed);
}

TEST_F(MultipartFixture, AmbiguousCreateIsPostedAgainThenGivesUpWithItsCause)
{
    store->intercept = [](const HttpRequest& r, const std::string&) -> std::optional<ScriptedTransport::Step> {
        if (r.method == "POST" && r.url.find("?uploads=") != std::string::npos)
            return errorDocument(500, "InternalError", "x");
        return std::nullopt;
    };
    try {
        s.client.upload(makeFile(65), "k.bin", {});
        FAIL();
    } catch (const S3Error& e) {
        EXPECT_EQ(e, S3Error::http(500, "InternalError", "x"));
    }
    // One create and two repeats. The last answer's error is the one thrown.
    EXPECT_EQ(s.transport->count("POST"), 3u);
    EXPECT_FALSE(store->aborted) << "no UploadId is known, so nothing is aborted";
}
