/*
 * Checks the life of a workflow envelope: delivered into an inbox folder as a JSON file, consumed
 * once, refused for a stated reason, or swept away when old. The fixture supplies one valid
 * envelope and a fixed clock; the tests change a field or plant a file, call into
 * WorkflowEnvelope, and look at the error and at what is left in the inbox. The file extension
 * carries the state: .json is waiting, .consumed is used up. Each test gets a temporary folder of
 * its own, so none depends on another's files.
 */
#include "WorkflowTestSupport.h"

#include "testsupport/TemporaryFolder.h"
#include "workflow/WorkflowEnvelope.h"
#include "workflow/WorkflowError.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Also the stem of the envelope's file name in the inbox, so tests that plant a file by hand build
// its name from this value.
const std::string requestID = "0B8E2C44-1F3A-4D5B-9C6D-7E8F90A1B2C3";

// Runs f and returns the kind of the WorkflowError it throws. An exception of another type passes
// through and fails the test by itself.
template<class F>
WorkflowError::Case caseOf(F&& f)
{
    try {
        f();
    } catch (const WorkflowError& error) {
        return error.kind();
    }
    // The failure is recorded here, so the kind returned next only satisfies the signature; a test
    // expecting sqlite would still fail.
    ADD_FAILURE() << "no WorkflowError";
    return WorkflowError::Case::sqlite;
}

class EnvelopeTest : public testing::Test {
protected:
    // Members are initialized before this body runs, so inbox already has its path. The folder
    // must exist first, as deliver refuses a missing inbox.
    EnvelopeTest() { std::filesystem::create_directory(inbox); }
    // A request that consume() accepts as it stands. It was created 10 s before now and expires
    // 600 s after it, well inside the time limits, so a test that alters one field sees that
    // field's refusal.
    WorkflowEnvelope envelope() const
    {
        WorkflowEnvelope e;
        e.requestID = requestID;
        e.workflowID = "6F1C3E2A-9B4D-4C1E-8A2B-3D4E5F607182";
        e.nonce = "n0nce";
        e.source = "app.kivo.KivoKit";
        e.target = KivoProductID::vesk;
        e.operationID = "image.annotate";
        e.operationVersion = 1;
        e.inputs = { InputHandle::staged("in/shot.png") };
        e.optionsHash = "opts";
        e.created = now - 10;
        e.expires = now + 600;
        return e;
    }
    // Asks for the same operation and version that envelope() carries; only the nonce and the
    // receiving product vary by caller.
    WorkflowEnvelope consume(const std::string& nonce = "n0nce", KivoProductID me = KivoProductID::vesk) const
    {
        return WorkflowEnvelope::consume(requestID, nonce, me, inbox, now, "image.annotate", 1);
    }
    // Writes the file directly instead of calling deliver, so the envelope reaches the inbox
    // whatever its fields hold. The name uses the constant requestID, not e.requestID, which gives
    // the otherRequest case its mismatch between name and content.
    void writeRaw(const WorkflowEnvelope& e) const { folder.write("inbox/" + requestID + ".json", e.encode()); }

    // Must stay above inbox, which is built from it: members are initialized in declaration order.
    TemporaryFolder folder;
    std::filesystem::path inbox = folder / "inbox";
    // The parameterized cases repeat this number as a literal, because their lambdas have no
    // fixture to read. Change them together.
    WorkflowDate now = 787000000.0;
};

TEST_F(EnvelopeTest, GoodEnvelopeIsConsumedOnceAndThenRefused)
{
    WorkflowEnvelope::deliver(envelope(), inbox);
    EXPECT_EQ(consume(), envelope());
    EXPECT_TRUE(std::filesystem::exists(inbox / (requestID + ".consumed")));
    EXPECT_FALSE(std::filesystem::exists(inbox / (requestID + ".json")));
    // The .consumed file keeps the identifier taken: a second consume and a new delivery under the
    // same requestID are both turned away.
    EXPECT_EQ(caseOf([&] { consume(); }), WorkflowError::Case::alreadyConsumed);
    EXPECT_EQ(caseOf([&] { WorkflowEnvelope::deliver(envelope(), inbox); }), WorkflowError::Case::alreadyConsumed);
}

TEST_F(EnvelopeTest, StepKeyOfAHandOff)
{
    auto key = envelope().stepKey();
    EXPECT_EQ(key.stepID, requestID);
    EXPECT_EQ(key.inputSHA256, requestID);
    EXPECT_EQ(key.destinationHash, "vesk-editor");
    EXPECT_EQ(key.schema, 1);
}

// One change that spoils a valid envelope, with the error kind it must cause. The name becomes
// part of the gtest name, so it must be unique and made of letters and digits.
struct RefusalCase {
    const char* name;
    std::function<void(WorkflowEnvelope&)> change;
    WorkflowError::Case expected;
};

class EnvelopeRefusal : public EnvelopeTest, public testing::WithParamInterface<RefusalCase> { };

// A refusal has to happen before the envelope is marked consumed. The .json file must survive, so
// that a caller with the wrong nonce or product does not use it up.
TEST_P(EnvelopeRefusal, RefusedEnvelopeStaysWaiting)
{
    auto e = envelope();
    GetParam().change(e);
    writeRaw(e);
    EXPECT_EQ(caseOf([&] { consume(); }), GetParam().expected);
    EXPECT_TRUE(std::filesystem::exists(inbox / (requestID + ".json")));
}

// The time cases sit just past the limits: an expiry equal to now already counts as expired, a
// creation 1 ms ahead of now is refused, and a window of 86400.001 s is 1 ms over a day.
INSTANTIATE_TEST_SUITE_P(Cases, EnvelopeRefusal,
    testing::Values(RefusalCase { "expiresNow", [](auto& e) { e.expires = 787000000.0; }, WorkflowError::Case::expired },
        RefusalCase { "createdLater", [](auto& e) { e.created = 787000000.001; }, WorkflowError::Case::expired },
        RefusalCase { "windowTooLong", [](auto& e) { e.created = 787000000.0 - 100; e.expires = e.created + 86400.001; },
            WorkflowError::Case::expired },
        RefusalCase { "wrongTarget", [](auto& e) { e.target = KivoProductID::kit; }, WorkflowError::Case::wrongTarget },
        RefusalCase { "wrongNonce", [](auto& e) { e.nonce = "other"; }, WorkflowError::Case::nonceMismatch },
        RefusalCase { "version2", [](auto& e) { e.version = 2; }, WorkflowError::Case::unsupportedVersion },
        RefusalCase { "otherOperation", [](auto& e) { e.operationID = "image.compress"; }, WorkflowError::Case::invalidEnvelope },
        RefusalCase { "otherOperationVersion", [](auto& e) { e.operationVersion = 2; }, WorkflowError::Case::unsupportedVersion },
        RefusalCase { "otherRequest", [](auto& e) { e.requestID = "11111111-1F3A-4D5B-9C6D-7E8F90A1B2C3"; },
            WorkflowError::Case::invalidEnvelope },
        RefusalCase { "traversal", [](auto& e) { e.inputs = { InputHandle::staged("a/../../etc/passwd") }; },
            WorkflowError::Case::invalidEnvelope }),
    [](const auto& info) { return info.param.name; });

TEST_F(EnvelopeTest, WindowOfExactlyOneDayAndCreatedNowAreAccepted)
{
    auto e = envelope();
    e.created = now;
    e.expires = now + 86400;
    writeRaw(e);
    EXPECT_NO_THROW(consume());
}

TEST_F(EnvelopeTest, StagedPathRules)
{
    auto check = [&](const std::string& path) {
        auto e = envelope();
        // The empty bookmark rides along in each check. The accepted paths pass with it, so a
        // refusal is due to the staged path.
        e.inputs = { InputHandle::staged(path), InputHandle::bookmark("") };
        try {
            WorkflowEnvelope::validate(e);
            return true;
        } catch (const WorkflowError&) {
            return false;
        }
    };
    for (const char* refused : { "a/../b", "..", "/a", "" })
        EXPECT_FALSE(check(refused)) << refused;
    // Single dots, doubled slashes and a trailing slash do not lead out of the staging folder, so
    // they pass without being normalized first.
    for (const char* accepted : { "a/./b", "./b", "a//b", "b/" })
        EXPECT_TRUE(check(accepted)) << accepted;
}

TEST_F(EnvelopeTest, HostileInboxEntriesAreNeverFollowedOrSlurped)
{
    // A link in place of the envelope: refused without reading its target.
    folder.write("secret.json", envelope().encode());
    // The link points at a valid envelope, so a consume that followed it would succeed and this
    // check would fail.
    std::filesystem::create_symlink(folder / "secret.json", inbox / (requestID + ".json"));
    EXPECT_THROW(consume(), std::system_error);
    std::filesystem::remove(inbox / (requestID + ".json"));
    // A FIFO would block a plain open; it is refused as not a regular file.
    ASSERT_EQ(::mkfifo((inbox / (requestID + ".json")).c_str(), 0600), 0);
    EXPECT_THROW(consume(), std::system_error);
    std::filesystem::remove(inbox / (requestID + ".json"));
    // An oversized file is refused before it is read into memory.
    folder.write("inbox/" + requestID + ".json", std::string(WorkflowEnvelope::maximumFileSize + 1, ' '));
    EXPECT_THROW(consume(), std::system_error);
    // An inbox that is itself a link is refused.
    std::filesystem::path linked = folder / "linked-inbox";
    std::filesystem::create_directory_symlink(inbox, linked);
    EXPECT_EQ(caseOf([&] { WorkflowEnvelope::consume(requestID, "n0nce", KivoProductID::vesk, linked, now); }),
        WorkflowError::Case::invalidEnvelope);
    EXPECT_EQ(caseOf([&] { WorkflowEnvelope::deliver(envelope(), folder / "missing"); }), WorkflowError::Case::invalidEnvelope);
}

TEST_F(EnvelopeTest, ConsumingAnUnknownIdentifierIsTheFileSystemsError)
{
    EXPECT_THROW(consume(), std::system_error);
}

TEST_F(EnvelopeTest, DecodingRules)
{
    auto json = nlohmann::json::parse(envelope().encode());
    json["unknown"] = 1;
    EXPECT_NO_THROW(WorkflowEnvelope::decode(json.dump()));
    auto both = json;
    both["inputs"] = { { { "staged", { { "_0", "a" } } }, { "bookmark", { { "_0", "" } } } } };
    try {
        WorkflowEnvelope::decode(both.dump());
        FAIL();
    } catch (const EnvelopeDecodingError& error) {
        EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
    }
    // The unknown key is still present but was accepted above, so this error comes from the
    // missing optionsHash.
    json.erase("optionsHash");
    EXPECT_THROW(WorkflowEnvelope::decode(json.dump()), EnvelopeDecodingError);
}

TEST_F(EnvelopeTest, VersionsBeyondA64BitIntegerAreRefusedByName)
{
    struct Case {
        const char* key;
        nlohmann::json value;
        const char* message;
    };
    // 9223372036854775808 is 2 to the power 63, one more than the largest signed 64-bit integer,
    // and a double holds it exactly. Converting such a double to an integer is undefined in C++,
    // so the range must be checked before the conversion.
    const Case cases[] = {
        { "version", 1e300, "integer out of range: version" },
        { "version", -1e300, "integer out of range: version" },
        { "operationVersion", 9223372036854775808.0, "integer out of range: operationVersion" },
        { "version", 1.5, "not an integer: version" },
    };
    for (const Case& c : cases) {
        auto json = nlohmann::json::parse(envelope().encode());
        json[c.key] = c.value;
        try {
            WorkflowEnvelope::decode(json.dump());
            ADD_FAILURE() << c.key;
        } catch (const EnvelopeDecodingError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST_F(EnvelopeTest, StagedPathsAreConfinedToStaging)
{
    auto staging = folder / "staging";
    std::filesystem::create_directories(staging / "in");
    // Only the folder "in" exists; the file itself need not be there for its path to be accepted.
    EXPECT_EQ(WorkflowEnvelope::confinedStagedPath(staging, "in/a.png"), staging / "in/a.png");
    EXPECT_FALSE(WorkflowEnvelope::confinedStagedPath(staging, "../inbox/x"));
    // The text "out/passwd" has no parent component and leaves staging only through this link, so
    // checking the string alone would not catch it.
    std::filesystem::create_directory_symlink("/etc", staging / "out");
    EXPECT_FALSE(WorkflowEnvelope::confinedStagedPath(staging, "out/passwd"));
}

TEST_F(EnvelopeTest, SweepRemovesExpiredAndOldConsumedOnly)
{
    auto at = [&](const std::string& id, const std::string& extension, double created, double expires) {
        auto e = envelope();
        e.requestID = id;
        e.created = created;
        e.expires = expires;
        folder.write("inbox/" + id + "." + extension, e.encode());
    };
    // The two consumed entries share an expiry and differ in their creation, 6 and 8 days back.
    // Expiry alone therefore does not remove a consumed entry, and the age limit lies between the
    // two.
    const double day = 86400;
    at("00000000-0000-4000-8000-000000000001", "json", now - 100, now - 1);          // expired, waiting: goes
    at("00000000-0000-4000-8000-000000000002", "json", now - 100, now + 100);        // live: stays
    at("00000000-0000-4000-8000-000000000003", "consumed", now - 6 * day, now - 1);  // consumed six days ago: stays
    at("00000000-0000-4000-8000-000000000004", "consumed", now - 8 * day, now - 1);  // eight days: goes
    at("00000000-0000-4000-8000-000000000005", "JSON", now - 100, now - 1);          // wrong case: stays
    // Not valid JSON: the sweep must neither fail on it nor delete it.
    folder.write("inbox/broken.json", "{");
    WorkflowEnvelope::sweepInbox(inbox, now);
    EXPECT_FALSE(std::filesystem::exists(inbox / "00000000-0000-4000-8000-000000000001.json"));
    EXPECT_TRUE(std::filesystem::exists(inbox / "00000000-0000-4000-8000-000000000002.json"));
    EXPECT_TRUE(std::filesystem::exists(inbox / "00000000-0000-4000-8000-000000000003.consumed"));
    EXPECT_FALSE(std::filesystem::exists(inbox / "00000000-0000-4000-8000-000000000004.consumed"));
    EXPECT_TRUE(std::filesystem::exists(inbox / "00000000-0000-4000-8000-000000000005.JSON"));
    EXPECT_TRUE(std::filesystem::exists(inbox / "broken.json"));
    EXPECT_NO_THROW(WorkflowEnvelope::sweepInbox(folder / "missing", now));
}

}
