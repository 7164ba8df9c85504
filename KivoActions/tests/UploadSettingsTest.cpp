/*
 * Checks the rules that upload settings must pass and the store that keeps them. A table of cases
 * edits a valid record and compares the error thrown by s3Configuration; further tests cover
 * trimming, object keys, public links and the JSON record. The store tests write the settings to
 * in-memory Defaults and the secret to the keychain, both reset in SetUp. Storing and validating
 * are separate: invalid settings can be saved and loaded again, but they yield no configuration.
 */
#include "KeyringSession.h"

#include "KivoActions/Upload/UploadSettingsStore.h"

#include "Platform/Defaults.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace kivo;

namespace uploadSettingsTestLocal {

UploadSettings validUploadSettings()
{
    UploadSettings s;
    s.endpoint = "https://acc.r2.example.com";
    s.bucket = "shots";
    s.accessKeyID = "AK";
    return s;
}

struct UploadValidationCase {
    const char* name;
    // Edits a fresh copy of the valid record, so a case states only what differs. The secret
    // stands apart because it isn't a field of the settings.
    std::function<void(UploadSettings&)> change;
    std::string secret;
    // Unset means that the settings must be accepted.
    std::optional<UploadSettingsError> error;
};

class UploadSettingsValidation : public testing::TestWithParam<UploadValidationCase> { };

}
using namespace uploadSettingsTestLocal;

TEST_P(UploadSettingsValidation, FirstFailureInOrder)
{
    auto settings = validUploadSettings();
    GetParam().change(settings);
    if (!GetParam().error) {
        EXPECT_NO_THROW(settings.s3Configuration(GetParam().secret));
        return;
    }
    try {
        settings.s3Configuration(GetParam().secret);
        // FAIL records the failure and returns, so it doesn't end up in the catch below. An
        // exception of another type isn't caught here and fails the test through GoogleTest.
        FAIL() << "accepted";
    } catch (const UploadSettingsError& error) {
        EXPECT_EQ(error, *GetParam().error);
    }
}

// The expected errors fix the order of the checks: endpoint, bucket, access key, secret.
// EmptyEverything breaks all four but must report the endpoint, and BucketBeforeKeys also lacks
// both keys but must report the bucket. The case names become test names, so they must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, UploadSettingsValidation,
    testing::Values(
        UploadValidationCase { "Valid", [](auto&) {}, "SK", std::nullopt },
        UploadValidationCase { "SpacesAroundEndpoint", [](auto& s) { s.endpoint = "  https://acc.r2.example.com/ \n"; }, "SK", std::nullopt },
        UploadValidationCase { "CapitalScheme", [](auto& s) { s.endpoint = "HTTPS://acc.r2.example.com"; }, "SK", std::nullopt },
        UploadValidationCase { "EmptyEverything", [](auto& s) { s = UploadSettings {}; }, "", UploadSettingsError::missing("Endpoint") },
        UploadValidationCase { "Http", [](auto& s) { s.endpoint = "http://acc.r2.example.com"; }, "SK", UploadSettingsError::invalidEndpoint() },
        UploadValidationCase { "Placeholder", [](auto& s) { s.endpoint = UploadSettings::exampleEndpoint; }, "SK", UploadSettingsError::invalidEndpoint() },
        UploadValidationCase { "NoHost", [](auto& s) { s.endpoint = "https://"; }, "SK", UploadSettingsError::invalidEndpoint() },
        UploadValidationCase { "BucketBeforeKeys", [](auto& s) { s.bucket = " "; s.accessKeyID = ""; }, "", UploadSettingsError::missing("Bucket") },
        UploadValidationCase { "AccessKey", [](auto& s) { s.accessKeyID = "\t"; }, "SK", UploadSettingsError::missing("Access Key ID") },
        UploadValidationCase { "SecretOfSpaces", [](auto&) {}, "   ", UploadSettingsError::missing("Secret Access Key") },
        UploadValidationCase { "FtpPublicBase", [](auto& s) { s.publicURLBase = "ftp://files.example.com"; }, "SK", UploadSettingsError::invalidPublicURL() }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UploadSettings, ConfigurationIsTrimmedWithRegionDefault)
{
    auto settings = validUploadSettings();
    settings.bucket = " shots ";
    // Trimmed to nothing, which counts as unset and gives "auto". The bucket and the secret lose
    // their outer blanks in the same call.
    settings.region = "   ";
    auto configuration = settings.s3Configuration(" SK\n");
    EXPECT_EQ(configuration, (S3Configuration { "https://acc.r2.example.com", "shots", "auto", { "AK", "SK" } }));
}

TEST(UploadSettings, MessagesReadAsTheUserSeesThem)
{
    EXPECT_EQ(UploadSettingsError::missing("Bucket").errorDescription(), "Bucket is required.");
    EXPECT_EQ(UploadSettingsError::invalidEndpoint().errorDescription(),
        "Endpoint must be an https:// URL, for example https://<account>.r2.cloudflarestorage.com.");
}

TEST(UploadSettings, ObjectKeysAndPublicLinks)
{
    UploadSettings settings;
    // Outer slashes of the prefix are dropped and one is put before the file name. The key keeps
    // its space as it is; only the link escapes it to %20. The three slashes ending the base
    // shrink to a single separator.
    settings.pathPrefix = "/uploads/2024/";
    settings.publicURLBase = "https://files.example.com///";
    auto key = settings.objectKey("a b.png");
    EXPECT_EQ(key, "uploads/2024/a b.png");
    EXPECT_EQ(settings.publicURL(key), "https://files.example.com/uploads/2024/a%20b.png");
    // Decomposed input is composed: e + combining acute becomes one character.
    settings.pathPrefix = "";
    // With an empty prefix the key must not start with a slash.
    EXPECT_EQ(settings.objectKey("cafe\xCC\x81.png"), "caf\xC3\xA9.png");
    // A base of blanks counts as no base, so there is no link at all rather than a broken one.
    settings.publicURLBase = " ";
    EXPECT_FALSE(settings.hasPublicURL());
    EXPECT_EQ(settings.publicURL("k"), std::nullopt);
}

TEST(UploadSettings, RecordIsAllOrNothing)
{
    auto json = validUploadSettings().toJson();
    EXPECT_EQ(UploadSettings::fromJson(json), validUploadSettings());
    // Region has a default, yet a record without it is refused instead of being filled in. A value
    // of the wrong type, such as the number 3 for the bucket, is refused as well.
    json.erase("region");
    EXPECT_THROW(UploadSettings::fromJson(json), std::exception);
    json = validUploadSettings().toJson();
    json["bucket"] = 3;
    EXPECT_THROW(UploadSettings::fromJson(json), std::exception);
}

namespace uploadSettingsTestLocal {

class UploadSettingsStoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs without a
        // keyring.
        ASSERT_TRUE(test::KeyringSession::shared().isReady());
        Defaults::setStandardForTesting(Defaults::inMemory());
        // The keychain item outlives a test, unlike the fixture, so a secret left by an earlier
        // test has to be removed by hand.
        store.keychain.remove(UploadSettingsStore::secretAccount);
    }
    UploadSettingsStore store { std::nullopt, KeychainStore { "dev.kivo.test.settings", std::nullopt } };
};

}
using namespace uploadSettingsTestLocal;

TEST_F(UploadSettingsStoreTest, FreshInstallLoadsDefaults)
{
    EXPECT_EQ(store.load(), UploadSettings {});
    EXPECT_EQ(store.load().region, "auto");
    // The default settings have no endpoint, so they can't form a configuration.
    EXPECT_EQ(store.configuration(), std::nullopt);
}

TEST_F(UploadSettingsStoreTest, SaveKeepsWhatWasTypedAndTheTrimmedSecret)
{
    auto settings = validUploadSettings();
    // The blanks come back from load unchanged and are trimmed only when the configuration is
    // built. The secret is trimmed on the way in: "  SK  " is stored as "SK".
    settings.bucket = " shots ";
    store.save(settings, "  SK  ");
    EXPECT_EQ(store.load(), settings);
    EXPECT_EQ(store.secret(), "SK");
    auto configuration = store.configuration();
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->second.bucket, "shots");

    // A blank secret deletes the item.
    store.save(settings, "   ");
    EXPECT_EQ(store.secret(), std::nullopt);
    EXPECT_EQ(store.configuration(), std::nullopt);
}

TEST_F(UploadSettingsStoreTest, PartialOrCorruptRecordLoadsDefaults)
{
    auto json = validUploadSettings().toJson();
    json.erase("region");
    auto text = json.dump();
    // Written past the store, since save would write a complete record. The store must turn the
    // parse failure into defaults instead of throwing or returning half a record.
    Defaults::standard().setData(UploadSettingsStore::settingsKey, Defaults::Data(text.begin(), text.end()));
    EXPECT_EQ(store.load(), UploadSettings {});
    Defaults::standard().setString(UploadSettingsStore::settingsKey, validUploadSettings().encode());
    EXPECT_EQ(store.load(), UploadSettings {}) << "text is not a data value";
}

TEST_F(UploadSettingsStoreTest, InvalidSettingsAreStoredButGiveNoConfiguration)
{
    auto settings = validUploadSettings();
    // The http scheme fails validation, which configuration reports as no value rather than as an
    // exception. What was typed still loads, so it can be corrected later.
    settings.endpoint = "http://insecure.example";
    store.save(settings, "SK");
    EXPECT_EQ(store.load(), settings);
    EXPECT_EQ(store.configuration(), std::nullopt);
}
