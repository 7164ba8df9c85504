/*
 * Checks when the S3 client sends a request again, when it gives up and how it settles a write
 * whose outcome is unknown, all with scripted answers and no network. Each test hands
 * ScriptedClient a function that answers every request, then inspects the requests sent and the
 * pauses taken. Reads are simply repeated on transient failures. Writes go through confirmedWrite,
 * which looks at the stored object with a HEAD before it decides to send again.
 */
#include "ScriptedTransport.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;
using Code = TransportError::Code;

namespace {

// Two pauses mean at most three attempts, since none follows the last attempt.
const std::vector<S3Client::Duration> standardPauses { 500ms, 2s };

// Lets a test compare the thrown error as a value. Other exceptions pass through, and a call that
// throws nothing is recorded as a failure.
template<class F>
S3Error s3ErrorOf(F&& f)
{
    try {
        f();
    } catch (const S3Error& error) {
        return error;
    }
    ADD_FAILURE() << "no S3Error thrown";
    return S3Error::invalidResponse("none");
}

}

TEST(S3ClientRetries, InsecureEndpointFailsBeforeAnythingIsSent)
{
    ScriptedClient s([](auto&, auto&) { return answer(200); }, "http://storage.example");
    EXPECT_EQ(s3ErrorOf([&] { s.client.checkBucket(); }), S3Error::insecureEndpoint());
    // The scheme is checked before the transport is used, so no signed request leaves over plain
    // HTTP.
    EXPECT_TRUE(s.transport->sent.empty());

    // The scheme is matched without regard to case; "HTTPS" must be accepted like "https".
    ScriptedClient capitals([](auto&, auto&) { return answer(200); }, "HTTPS://storage.example");
    EXPECT_NO_THROW(capitals.client.checkBucket());
    EXPECT_EQ(capitals.transport->sent.size(), 1u);
}

TEST(S3ClientRetries, ReadAnswered503ThriceIsTriedThreeTimesThenValidated)
{
    ScriptedClient s([](auto&, auto&) { return errorDocument(503, "SlowDown", "Reduce your request rate."); });
    auto error = s3ErrorOf([&] { s.client.exists("k"); });
    EXPECT_EQ(error, S3Error::http(503, "SlowDown", "Reduce your request rate."));
    EXPECT_EQ(s.transport->sent.size(), 3u);
    EXPECT_EQ(*s.pauses, standardPauses);
    // Each attempt is signed afresh, but over the same payload hash.
    EXPECT_EQ(s.transport->sent[0].request.header("x-amz-content-sha256"), SigV4Signer::emptyPayloadHash);
}

TEST(S3ClientRetries, NonTransientServerStatusIsNotRetried)
{
    // Unlike 503, a 501 will not go away by waiting, so one request is enough although it is also
    // a 5xx.
    ScriptedClient s([](auto&, auto&) { return answer(501); });
    EXPECT_EQ(s3ErrorOf([&] { s.client.checkBucket(); }).errorDescription(), "Storage returned HTTP 501.");
    EXPECT_EQ(s.transport->sent.size(), 1u);
}

// attempts is the number of delays plus one for failures worth retrying. A failed secure
// connection is not, so it stops at 1 even with two delays, and its message has no sentence about
// giving up.
struct GiveUpCase {
    const char* name;
    std::vector<S3Client::Duration> delays;
    Code code;
    std::size_t attempts;
    std::string message;
};

class S3ClientGiveUp : public testing::TestWithParam<GiveUpCase> { };

TEST_P(S3ClientGiveUp, TransportFailuresOfReadsEndWithTheGiveUpSentence)
{
    const auto& c = GetParam();
    // Every attempt fails the same way, so the loop ends only when the delays run out or the code
    // is not retried.
    ScriptedClient s([&](auto&, auto&) { return ScriptedTransport::Step(c.code); });
    s.client.retryDelays = c.delays;
    auto error = s3ErrorOf([&] { s.client.exists("k"); });
    EXPECT_EQ(error.kind(), S3Error::Case::network);
    EXPECT_EQ(error.text(), c.message);
    EXPECT_EQ(s.transport->sent.size(), c.attempts);
}

INSTANTIATE_TEST_SUITE_P(Cases, S3ClientGiveUp,
    testing::Values(GiveUpCase { "TimeoutThrice", standardPauses, Code::timedOut, 3, "The request timed out. Gave up after 3 attempts." },
        GiveUpCase { "NoDelays", {}, Code::timedOut, 1, "The request timed out. Gave up after 1 attempts." },
        GiveUpCase { "Refused", standardPauses, Code::cannotConnectToHost, 3, "Could not connect to the server. Gave up after 3 attempts." },
        GiveUpCase { "OtherFailsAtOnce", standardPauses, Code::secureConnectionFailed, 1, "Transport failure." }),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// A storage of one object key for the single PUT: each PUT's fate is scripted,
// and a HEAD shows what is stored.
struct OneObjectStore {
    // Used from the front, one per PUT. handle() does not check for an empty queue, so a test must
    // script at least as many as the client will send.
    std::deque<std::function<ScriptedTransport::Step(const HttpRequest&, const std::string&)>> puts;
    std::optional<std::pair<std::string, std::int64_t>> stored; // upload id, length

    ScriptedTransport::Step handle(const HttpRequest& request, const std::string& body)
    {
        if (request.method == "HEAD") {
            if (!stored)
                return answer(404);
            // Upload id and length are the two facts by which the client recognises its own
            // object; both must match.
            return answer(200, {}, { { "Content-Length", std::to_string(stored->second) }, { "x-amz-meta-kivo-upload-id", stored->first } });
        }
        auto next = std::move(puts.front());
        puts.pop_front();
        return next(request, body);
    }
    // Takes the id from the request itself, so a later HEAD returns what the client really sent.
    void store(const HttpRequest& request, const std::string& body) { stored = { request.header("x-amz-meta-kivo-upload-id"), std::int64_t(body.size()) }; }
};

}

TEST(S3ClientConfirmation, TimedOutPutThatWasStoredIsConfirmedWithoutResending)
{
    auto store = std::make_shared<OneObjectStore>();
    // The object is stored first and the timeout reported afterwards: the write succeeded, but the
    // client cannot know it.
    store->puts.push_back([store](auto& request, auto& body) {
        store->store(request, body);
        return ScriptedTransport::Step(Code::timedOut);
    });
    ScriptedClient s([store](auto& r, auto& b) { return store->handle(r, b); });
    // 5 is the length of "hello" and has to agree with the stored size, or the object would be
    // taken for someone else's.
    EXPECT_NO_THROW(s.client.confirmedWrite("k", 5, "ID", [&] { s.client.putObject("k", "text/plain", "ID", "hello", {}); }));
    EXPECT_EQ(s.transport->count("PUT"), 1u);
    EXPECT_EQ(s.transport->count("HEAD"), 1u);
    auto& put = s.transport->sent[0].request;
    // This header makes the PUT conditional on the key being free, so an existing object is
    // refused with 412 and not overwritten.
    EXPECT_EQ(put.header("If-None-Match"), "*");
    EXPECT_EQ(put.header("x-amz-meta-kivo-upload-id"), "ID");
    EXPECT_EQ(put.header("x-amz-content-sha256"), Sha256::hexOf("hello"));
}

TEST(S3ClientConfirmation, MissingAfterTimeoutRerunsAndA412ThenIsSettledByTheHead)
{
    auto store = std::make_shared<OneObjectStore>();
    // The sequence is PUT timed out, HEAD 404, a 500 ms pause, PUT 412, then a HEAD that finds id
    // "ID" and length 5. That last match turns the 412 into success.
    store->puts.push_back([](auto&, auto&) { return ScriptedTransport::Step(Code::timedOut); });
    // The first PUT lands late, so the re-run meets its own object.
    store->puts.push_back([store](auto& request, auto& body) {
        store->store(request, body);
        return ScriptedTransport::Step(answer(412));
    });
    ScriptedClient s([store](auto& r, auto& b) { return store->handle(r, b); });
    EXPECT_NO_THROW(s.client.confirmedWrite("k", 5, "ID", [&] { s.client.putObject("k", "text/plain", "ID", "hello", {}); }));
    EXPECT_EQ(s.transport->count("PUT"), 2u);
    EXPECT_EQ(s.transport->count("HEAD"), 2u);
    EXPECT_EQ(*s.pauses, std::vector<S3Client::Duration> { 500ms });
}

TEST(S3ClientConfirmation, FirstRun412IsATakenKeyWithoutAHead)
{
    // No earlier attempt could have stored the object, so a 412 on the first run can only mean a
    // key that was already taken.
    ScriptedClient s([](auto&, auto&) { return answer(412); });
    EXPECT_EQ(s3ErrorOf([&] { s.client.confirmedWrite("k", 5, "ID", [&] { s.client.putObject("k", "t", "ID", "hello", {}); }); }),
        S3Error::objectExists("k"));
    EXPECT_EQ(s.transport->count("HEAD"), 0u);
}

// Each case differs from the upload, id "ID" and length 5, in just one respect, which proves that
// neither alone is enough for a match.
struct ForeignObjectCase {
    const char* name;
    std::string id;
    std::int64_t length;
};

class S3ClientForeignObject : public testing::TestWithParam<ForeignObjectCase> { };

TEST_P(S3ClientForeignObject, AnAmbiguousPutMeetingAnotherObjectReportsItTaken)
{
    auto store = std::make_shared<OneObjectStore>();
    // Present from the start, so the HEAD after the 500 finds an object that is not this upload's.
    store->stored = { GetParam().id, GetParam().length };
    store->puts.push_back([](auto&, auto&) { return ScriptedTransport::Step(errorDocument(500, "InternalError", "oops")); });
    ScriptedClient s([store](auto& r, auto& b) { return store->handle(r, b); });
    EXPECT_EQ(s3ErrorOf([&] { s.client.confirmedWrite("k", 5, "ID", [&] { s.client.putObject("k", "t", "ID", "hello", {}); }); }),
        S3Error::objectExists("k"));
    EXPECT_EQ(s.transport->count("PUT"), 1u) << "a 5xx to a write is never repeated blindly";
}

INSTANTIATE_TEST_SUITE_P(Cases, S3ClientForeignObject,
    testing::Values(ForeignObjectCase { "OtherId", "OTHER", 5 }, ForeignObjectCase { "OtherLength", "ID", 6 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(S3ClientConfirmation, StillMissingAfterEveryRerunReportsTheAmbiguity)
{
    // Each round is a PUT answered 503 and a HEAD answered 404. After three rounds and two pauses
    // the error of the write is reported, not the 404 of the check.
    ScriptedClient s([](auto& request, auto&) {
        if (request.method == "HEAD")
            return ScriptedTransport::Step(answer(404));
        return ScriptedTransport::Step(errorDocument(503, "ServiceUnavailable", "busy"));
    });
    EXPECT_EQ(s3ErrorOf([&] { s.client.confirmedWrite("k", 5, "ID", [&] { s.client.putObject("k", "t", "ID", "hello", {}); }); }),
        S3Error::http(503, "ServiceUnavailable", "busy"));
    EXPECT_EQ(s.transport->count("PUT"), 3u);
    EXPECT_EQ(*s.pauses, standardPauses);
}

TEST(S3ClientConfirmation, ConnectionFailureOfAWriteIsRetriedBecauseNothingArrived)
{
    int calls = 0;
    ScriptedClient s([&](auto&, auto&) {
        return ++calls == 1 ? ScriptedTransport::Step(Code::cannotConnectToHost) : ScriptedTransport::Step(answer(200));
    });
    // putObject is called without confirmedWrite here: when no connection was made the request
    // cannot have been stored, so it may be repeated without a HEAD.
    EXPECT_NO_THROW(s.client.putObject("k", "t", "ID", "x", {}));
    EXPECT_EQ(s.transport->count("PUT"), 2u);
}

TEST(S3ClientConfirmation, CancelledDuringAPauseEndsWithCancellation)
{
    CancellationToken token;
    ScriptedClient s([](auto&, auto&) { return ScriptedTransport::Step(answer(503)); });
    // Cancels in the middle of the first pause, through the caller's token, and then checks the
    // one the client passed on. The single request counted below shows that no retry follows.
    s.client.wait = [&](S3Client::Duration, const CancellationToken& t) {
        token.cancel();
        if (t.isCancelled())
            throw CancellationError();
    };
    EXPECT_THROW(s.client.exists("k", token), CancellationError);
    EXPECT_EQ(s.transport->sent.size(), 1u);
}
