/*
 * Tests UploadAction at three depths: with the sending replaced by a lambda, with a scripted
 * transport that shows the requests, and against a local moto server over curl. UploadTestHost
 * supplies the effects and records what the action asks for, so a test sets up the host, builds
 * the action from its effects, calls perform and then reads both the JobResult and the host. The
 * effects point back to the host, so it must outlive the action, and settings changed on it later
 * are seen by actions built earlier.
 */
#include "LoopbackPeers.h"
#include "ScriptedTransport.h"

#include "KivoActions/Upload/CurlTransport.h"
#include "KivoActions/Upload/S3Error.h"
#include "KivoActions/Upload/UploadAction.h"
#include "KivoActions/Upload/Sha256.h"
#include "KivoActions/tests/FileActionDisk.h"
#include "KivoCore/Recipes/RecipeError.h"
#include "KivoCore/Jobs/CurrentTask.h"
#include "Platform/CancelledError.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

// Effects that record what the action asked of its host.
struct UploadTestHost {
    int configurationLoads = 0;
    int settingsRequests = 0;
    std::vector<std::string> copied;
    bool copySucceeds = true;
    UploadSettings settings;
    // Empty means that Upload has not been set up; the action then asks for the settings instead
    // of sending anything.
    std::optional<UploadAction::Configuration> configuration;

    UploadAction::Effects effects()
    {
        UploadAction::Effects effects;
        effects.loadConfiguration = [this] { ++configurationLoads; return configuration; };
        effects.makeClient = [](const S3Configuration& c) { return S3Client(c); };
        effects.copy = [this](const std::string& text) { copied.push_back(text); return copySucceeds; };
        effects.requestSettings = [this] { ++settingsRequests; };
        effects.loadRecipeSettings = [this] { return settings; };
        return effects;
    }
};

// Keeps the files in the order given, which decides both the upload tags and the order of the
// copied keys.
OperationRequest uploadRequest(const std::vector<std::filesystem::path>& files)
{
    OperationRequest request;
    for (const auto& file : files)
        request.items.push_back(FileItem(fileActionUrl(file)));
    return request;
}

TEST(UploadAction, WithoutSettingsOrSelectionNothingIsSent)
{
    test::TemporaryFolder folder;
    UploadTestHost host;
    UploadAction action(host.effects());
    std::vector<double> progress;
    // An empty selection returns before the configuration is loaded, so a user who selected
    // nothing is not sent to the settings.
    const JobResult empty = action.perform({}, [&progress](double f) { progress.push_back(f); });
    EXPECT_EQ(empty.total, 0);
    EXPECT_FALSE(empty.message.has_value());
    EXPECT_EQ(host.configurationLoads, 0);
    EXPECT_EQ(host.settingsRequests, 0);

    const JobResult notSetUp = action.perform(uploadRequest({ folder.write("a", "a"), folder.write("b", "b"), folder.write("c", "c") }),
        [&progress](double f) { progress.push_back(f); });
    // Asked for once for three files, not once per file. The missing setup is told in the message,
    // and the files are not listed as failures.
    EXPECT_EQ(host.settingsRequests, 1);
    EXPECT_EQ(notSetUp.total, 3);
    EXPECT_EQ(notSetUp.message, "Set up Upload first");
    EXPECT_EQ(notSetUp.successfulItemCount, 0);
    EXPECT_TRUE(notSetUp.failures.empty());
    EXPECT_TRUE(host.copied.empty());
    // One 1.0 from each of the two calls: progress is brought to its end even when nothing is
    // sent, so a progress display does not hang.
    EXPECT_EQ(progress, (std::vector<double> { 1.0, 1.0 }));
}

TEST(UploadAction, RecipeStepsKeepTheIdentityOfTheirSettings)
{
    test::TemporaryFolder folder;
    UploadTestHost host;
    host.settings.endpoint = "https://s3.example.com/";
    host.settings.bucket = "b";
    const std::string identity = UploadAction::configurationIdentity(host.settings);
    EXPECT_EQ(identity.size(), 64u);
    UploadAction action(host.effects());
    EXPECT_EQ(action.recipeSummary(), "Upload · Current configuration · Confirm destination each time");
    EXPECT_EQ(action.recipeCapabilities().rawValue, 0x190);

    const std::vector<std::uint8_t> saved = action.encodeOptions();
    // The saved options hold only the identity, not the endpoint or bucket, so a recipe can
    // recognise its settings but cannot bring them back.
    EXPECT_EQ(std::string(saved.begin(), saved.end()), R"({"configurationIdentity":")" + identity + R"("})");
    const auto restored = std::dynamic_pointer_cast<UploadAction>(action.configured(saved, 1));
    ASSERT_TRUE(restored);
    // The summary shows the first 8 of the 64 characters, enough for a person to tell
    // configurations apart; the comparison itself needs the whole identity.
    EXPECT_EQ(restored->recipeSummary(), "Upload · Configuration " + identity.substr(0, 8) + " · Confirm destination each time");
    // The same bytes under version 2 are refused, so the version is checked as well as the
    // content.
    EXPECT_THROW(action.configured(saved, 2), RecipeError);

    // Both actions read the host's settings at the time of the call, so this one change affects
    // the decoding of saved options and also the restored action, which still carries the old
    // identity.
    host.settings.pathPrefix = "elsewhere";
    try {
        action.configured(saved, 1);
        ADD_FAILURE() << "a changed configuration was accepted";
    } catch (const RecipeError& error) {
        EXPECT_NE(std::string(error.what()).find("Upload configuration changed or was removed. Review Upload settings."), std::string::npos);
    }
    try {
        restored->perform(uploadRequest({ folder.write("a", "a") }), {});
        ADD_FAILURE() << "ran under changed settings";
    } catch (const RecipeError& error) {
        EXPECT_NE(std::string(error.what()).find("Upload configuration changed. Review and capture Upload again."), std::string::npos);
    }
    EXPECT_EQ(host.configurationLoads, 0) << "the settings were loaded before the identity check";
}

TEST(UploadAction, ResultMessages)
{
    struct Case {
        int count;
        bool links, copied;
        const char* message;
    };
    // The count chooses between singular and plural, links between link and key, and copied
    // between the two endings. The table runs through all four pairs of flags for one file and
    // again for several.
    const std::vector<Case> cases = {
        { 1, true, true, "Uploaded 1 file · link copied" },
        { 1, true, false, "Uploaded 1 file · could not copy link" },
        { 1, false, true, "Uploaded 1 file · key copied" },
        { 1, false, false, "Uploaded 1 file · could not copy key" },
        { 2, true, true, "Uploaded 2 files · links copied" },
        { 2, true, false, "Uploaded 2 files · could not copy links" },
        { 3, false, true, "Uploaded 3 files · keys copied" },
        { 3, false, false, "Uploaded 3 files · could not copy keys" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(UploadAction::resultMessage(c.count, c.links, c.copied), c.message);
}

TEST(UploadAction, HostUploadsGetPositionsOneBatchAndCancellationStopsTheRest)
{
    test::TemporaryFolder folder;
    UploadTestHost host;
    // Nothing is sent to this endpoint, because uploadFile below takes over the sending. The
    // bucket still matters, as the result reports it.
    host.configuration = UploadAction::Configuration { host.settings, S3Configuration { "https://127.0.0.1:9/", "bucket", "auto", {} } };
    std::vector<std::string> tags;
    std::set<QUuid> batches;
    CancellationToken token;
    CurrentTask::Binding task(token);
    UploadAction::Effects effects = host.effects();
    // No file has the index -1, so the first run is never cancelled.
    int cancelAt = -1;
    effects.uploadFile = [&](const QUrl& file, const UploadSettings&, const QUuid& batch, const std::string& tag, const ByteProgress& progress) {
        tags.push_back(tag);
        batches.insert(batch);
        progress(1 << 30); // more than the file: held to its size
        // The tag has been added already, so the size less one is this file's index. With cancelAt
        // at 1 the second file, bad, is cancelled before its name is looked at, which is why the
        // second run has no failure.
        if (int(tags.size()) - 1 == cancelAt) {
            token.cancel();
            throw CancelledError();
        }
        if (file.fileName() == "bad")
            throw std::runtime_error("refused");
        return "key/" + file.fileName().toStdString();
    };
    const auto files = std::vector { folder.write("one", "1"), folder.write("bad", "22"), folder.write("three", "333") };
    std::vector<double> progress;
    const JobResult result = UploadAction(effects).perform(uploadRequest(files), [&progress](double f) { progress.push_back(f); });
    EXPECT_EQ(tags, (std::vector<std::string> { "upload.0", "upload.1", "upload.2" }));
    // The set holds a single id after three files, so the files of one perform call share their
    // batch.
    EXPECT_EQ(batches.size(), 1u);
    EXPECT_EQ(result.failures, (std::vector<JobFailure> { { "bad", "refused" } }));
    // The failed file is left out and the others are joined by a line break into one copy. Copying
    // per file would leave only the last key on the clipboard.
    EXPECT_EQ(host.copied, std::vector<std::string> { "key/one\nkey/three" });
    EXPECT_EQ(result.message, "Uploaded 2 files · keys copied");
    EXPECT_EQ(result.uploadedBucket, "bucket");
    EXPECT_EQ(result.successfulItemCount, 2);
    // The oversized byte counts above would push progress past the end, or make it fall back at
    // the next file, if they were not limited to the file's size.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_LE(progress.back(), 1.0);

    tags.clear();
    host.copied.clear();
    cancelAt = 1;
    const JobResult cancelled = UploadAction(effects).perform(uploadRequest(files), {});
    EXPECT_EQ(tags.size(), 2u) << "a file after the cancellation was sent";
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_TRUE(cancelled.failures.empty());
    EXPECT_EQ(cancelled.successfulItemCount, 0);
    // The file sent before the cancellation still has its key copied, although the result counts
    // no successes.
    EXPECT_EQ(host.copied, std::vector<std::string> { "key/one" });
}

// What goes on the wire, from a scripted storage: moto refuses the signature
// of any key outside ASCII (boto3's too), so the composed key is checked here.
TEST(UploadAction, KeysAreComposedAndAHundredTakenNamesGiveUp)
{
    test::TemporaryFolder folder;
    UploadTestHost host;
    host.configuration = UploadAction::Configuration { host.settings,
        S3Configuration { "https://storage.example.com", "bucket", "auto", { "AK", "SK" } } };
    bool everythingTaken = false;
    // A HEAD request asks whether a key is taken: 404 means free and 200 means taken. The flag is
    // captured by reference, so the test can change the answers between the two uploads.
    auto transport = std::make_shared<test::ScriptedTransport>([&everythingTaken](const HttpRequest& request, const std::string&) {
        if (request.method == "HEAD")
            return test::ScriptedTransport::Step(test::answer(everythingTaken ? 200 : 404));
        return test::ScriptedTransport::Step(test::answer(200));
    });
    UploadAction::Effects effects = host.effects();
    effects.makeClient = [transport](const S3Configuration& configuration) {
        S3Client client(configuration, transport);
        client.retryDelays = {};
        return client;
    };
    // The name on disk is a plain e followed by the combining accent, CC 81. The key has to hold
    // the single character, C3 A9, which is %C3%A9 in the request path.
    const auto decomposed = folder.write("Cafe\xCC\x81.txt", "menu");
    UploadAction(effects).perform(uploadRequest({ decomposed }), {});
    EXPECT_EQ(host.copied, std::vector<std::string> { "Caf\xC3\xA9.txt" });
    EXPECT_EQ(transport->count("PUT", "/bucket/Caf%C3%A9.txt"), 1u);
    EXPECT_EQ(transport->count("PUT", "Cafe%CC%81"), 0u);

    everythingTaken = true;
    // Clears the log, so the counts below belong to the second upload alone.
    transport->sent.clear();
    const JobResult crowded = UploadAction(effects).perform(uploadRequest({ folder.write("backup.tar.gz", "b") }), {});
    EXPECT_EQ(crowded.failures, (std::vector<JobFailure> { { "backup.tar.gz", "Could not find a free object name for \"\u2068backup.tar.gz\u2069\"." } }));
    // The plain name is tried first and then the numbers 2 to 100, which makes 1 + 99 = 100
    // requests. The upload gives up without a PUT, so no existing object is overwritten.
    EXPECT_EQ(transport->count("HEAD"), 100u);
    // The number goes before the whole of .tar.gz, not just before .gz, and its space is sent as
    // %20.
    EXPECT_EQ(transport->count("HEAD", "/bucket/backup%202.tar.gz"), 1u);
    EXPECT_EQ(transport->count("HEAD", "/bucket/backup%20100.tar.gz"), 1u);
    EXPECT_EQ(transport->count("PUT"), 0u);
}

// One server is shared by the tests of this suite, so objects uploaded by one test are still there
// for the next. Tests need keys of their own, or they will be given numbered names.
class UploadActionAgainstMoto : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new test::MotoServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server && server->isReady()) << "the moto server did not start"; }

    // Writes the settings into the host before copying them into the configuration, so both agree.
    // Calling it again on the same host replaces the earlier prefix and public base.
    UploadAction action(UploadTestHost& host, const std::string& prefix, const std::string& publicBase)
    {
        host.settings.endpoint = server->endpoint();
        host.settings.bucket = test::MotoServer::bucket;
        host.settings.pathPrefix = prefix;
        host.settings.publicURLBase = publicBase;
        host.configuration = UploadAction::Configuration { host.settings,
            S3Configuration { server->endpoint(), test::MotoServer::bucket, "us-east-1", { server->accessKeyID(), server->secretAccessKey() } } };
        UploadAction::Effects effects = host.effects();
        const std::string certificate = server->certificateFile();
        // Keeps the certificate path by value, because the client is made during perform, after
        // this function has returned.
        effects.makeClient = [certificate](const S3Configuration& configuration) {
            CurlTransport::Options options;
            options.certificateAuthorityFile = certificate;
            S3Client client(configuration, std::make_shared<CurlTransport>(options));
            client.retryDelays = {};
            return client;
        };
        return UploadAction(effects);
    }

    static test::MotoServer* server;
    test::TemporaryFolder folder;
};

test::MotoServer* UploadActionAgainstMoto::server = nullptr;

TEST_F(UploadActionAgainstMoto, TakenKeysGetTheNextFreeNameAndLinksAreCopied)
{
    UploadTestHost host;
    const auto photo = folder.write("Photo.png", "first photo");
    // The blanks and slashes around the prefix are dropped, so it joins the file name as
    // media/2024/Photo.png without empty parts.
    const JobResult first = action(host, " /media/2024/ ", "").perform(uploadRequest({ photo }), {});
    EXPECT_EQ(host.copied, std::vector<std::string> { "media/2024/Photo.png" });
    EXPECT_EQ(first.message, "Uploaded 1 file · key copied");

    host.copied.clear();
    // The local folder does not become part of the key, so this different file asks for the key
    // that is already taken.
    const auto again = folder.write("again/Photo.png", "second photo");
    const JobResult second = action(host, "media/2024", "https://cdn.example.com/files///").perform(uploadRequest({ again }), {});
    // The slashes at the end of the base shrink to one and the space becomes %20 in the link,
    // while the stored key keeps a real space, as the lookup below shows.
    EXPECT_EQ(host.copied, std::vector<std::string> { "https://cdn.example.com/files/media/2024/Photo%202.png" });
    EXPECT_EQ(second.message, "Uploaded 1 file · link copied");
    // The first object still has its own content, so the second upload took a new name and did not
    // replace it.
    EXPECT_EQ(server->get("media/2024/Photo.png")["sha256"], Sha256::hexOf("first photo"));
    EXPECT_EQ(server->get("media/2024/Photo 2.png")["sha256"], Sha256::hexOf("second photo"));
}

TEST_F(UploadActionAgainstMoto, UnreadableFilesFailAloneAndBlankPublicBasesCopyKeys)
{
    UploadTestHost host;
    const auto decomposed = folder.write("notes.txt", "menu");
    const auto missing = folder / "missing.txt";
    // The unreadable file comes first, so the other can succeed only if the run goes on after a
    // failure.
    const JobResult result = action(host, "", "  ").perform(uploadRequest({ missing, decomposed }), {});
    ASSERT_EQ(result.failures.size(), 1u) << result.failures.back().fileName << ": " << result.failures.back().message;
    EXPECT_EQ(result.failures[0].fileName, "missing.txt");
    EXPECT_EQ(host.copied, std::vector<std::string> { "notes.txt" });
    EXPECT_EQ(result.message, "Uploaded 1 file · key copied") << "a base of white space is no public base";
    EXPECT_EQ(server->get("notes.txt")["sha256"], Sha256::hexOf("menu"));

    host.copied.clear();
    // When no file gets through, the clipboard is left alone and there is neither a message nor a
    // bucket; the failure is all that is reported.
    const JobResult none = action(host, "", "").perform(uploadRequest({ missing }), {});
    EXPECT_EQ(none.failures.size(), 1u);
    EXPECT_TRUE(host.copied.empty());
    EXPECT_FALSE(none.message.has_value());
    EXPECT_FALSE(none.uploadedBucket.has_value());
    EXPECT_EQ(none.successfulItemCount, 0);
}

}
}
