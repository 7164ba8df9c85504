// The Filebin action as the program runs it: a job of the host's job center
// whose upload goes through one upload session into the loopback Filebin
// stand-in (TLS, checks each body's SHA-256 and length), its link copied, and
// a cancellation of the job reaching the uploads under way.

#include "KivoActions/Upload/CurlTransport.h"
#include "KivoActions/Upload/Sha256.h"
#include "KivoActions/Shelf/FloatShelf.h"
#include "KivoCore/KivoPreferences.h"
#include "KivoVeskApp/Operations/VeskFilebinUpload.h"
#include "KivoVeskApp/Operations/VeskOperationHost.h"
#include "LoopbackPeers.h"
#include "Platform/Defaults.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QTimer>
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

using namespace kivo;
using namespace kivo::test;

namespace veskFilebinUploadTestLocal {

// Gives each test its own folder, preferences, shelf and host, while one server serves the whole
// suite. A submitted job takes its operation from the host's registry, uploads through the client
// that the server hands out, and leaves its link in copied.
class FilebinUploadHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = new FilebinServer(); }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test waits on a server
        // that is not there.
        ASSERT_TRUE(s_server->isListening());
        // Set again for each test, since the server outlives them and the cancellation test gives
        // it a delay.
        s_server->setMode(nlohmann::json::object());
        defaults = Defaults::inMemory();
        preferences = std::make_unique<KivoPreferences>(defaults);
        shelf = std::make_unique<FloatShelf>(Clock::system(), *defaults);
        VeskFilebinUpload::Setup setup;
        setup.client = [] { return s_server->client(); };
        // Stands in for the clipboard: the link is recorded, and true reports the copy as done.
        // The lambda holds this, so the fixture must be alive whenever a job finishes.
        setup.copyLink = [this](const std::string& link) {
            copied.push_back(link);
            return true;
        };
        auto action = std::make_shared<FilebinAction>(&VeskFilebinUpload::options, VeskFilebinUpload::upload(setup));
        VeskOperationHost::Options options;
        options.preferences = preferences.get();
        options.registry = std::make_shared<OperationRegistry>(std::vector<OperationRegistry::Operation> { action });
        options.wheelSystem = [] { return std::optional<WheelController::System>(); };
        options.shelf = shelf.get();
        host = std::make_unique<VeskOperationHost>(std::move(options));
    }

    FileItem file(const std::string& name, const std::string& bytes)
    {
        const auto path = folder.path() / name;
        // The unnamed stream is closed at the end of the statement, so the content is on disk
        // before the item is handed out. Binary mode keeps line ends untranslated, which the later
        // hash comparison relies on.
        std::ofstream(path, std::ios::binary) << bytes;
        return FileItem(QUrl::fromLocalFile(QString::fromStdString(path.string())));
    }


    static inline FilebinServer* s_server = nullptr;
    TemporaryFolder folder;
    std::shared_ptr<Defaults> defaults;
    std::unique_ptr<KivoPreferences> preferences;
    std::unique_ptr<FloatShelf> shelf;
    // Declared after preferences and shelf, and so destroyed before them, because its options
    // carry raw pointers to both.
    std::unique_ptr<VeskOperationHost> host;
    std::vector<std::string> copied;
};

}
using namespace veskFilebinUploadTestLocal;

TEST_F(FilebinUploadHost, EveryFileGoesIntoOneBinWhoseLinkIsCopied)
{
    const std::string first = "first file's bytes";
    const std::string second(70000, 'k');
    auto job = host->submit(host->registry().operation("action.filebin"), { file("One.txt", first), file("Two two.bin", second) });
    // The result stays empty until the job ends, and events must keep running meanwhile for the
    // job to get there.
    ASSERT_TRUE(waitWithEvents([&] { return job->result().has_value(); }, 60000));
    const JobResult result = job->result()->jobResult;
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(result.failures.empty()) << result.failures.front().message;
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.total, 2);
    ASSERT_TRUE(result.text.has_value());
    const std::string link = *result.text;
    // A search from the back that starts at position 0 can match only there, which makes this a
    // prefix test. It has to hold before substr cuts off the base and the slash to leave the bin's
    // name.
    ASSERT_EQ(link.rfind(s_server->base() + "/", 0), 0u) << link;
    const std::string bin = link.substr(s_server->base().size() + 1);
    EXPECT_EQ(bin.size(), 20u);
    // Both lookups use the bin taken from the one link, so they succeed only if the two files
    // landed in the same bin. The hashes compare what the server recorded with the bytes written
    // locally.
    EXPECT_EQ(s_server->remembered("/__stored/" + bin + "/One.txt")["sha256"], Sha256::hexOf(first));
    EXPECT_EQ(s_server->remembered("/__stored/" + bin + "/Two%20two.bin")["sha256"], Sha256::hexOf(second));
    // One entry for two files: the link is copied once for the job, not once for each upload.
    EXPECT_EQ(copied, std::vector<std::string> { link });
    ASSERT_TRUE(result.message.has_value());
    EXPECT_NE(result.message->find(link), std::string::npos);
    EXPECT_EQ(host->jobs().jobs().front()->progress(), 1.0);
}

TEST_F(FilebinUploadHost, CancellingTheJobCancelsTheUploadsUnderWay)
{
    // The service holds every upload long enough for the cancellation to meet it.
    s_server->setMode({ { "delay", 30 } });
    // The shared server's count may already include uploads of earlier tests, so a new upload
    // shows as a rise above this value, not as a count of 1.
    const std::size_t before = s_server->uploadCount();
    auto job = host->submit(host->registry().operation("action.filebin"), { file("Held.txt", "held back") });
    // The upload waits in the main thread's nested loop, where this runs.
    bool began = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Waits until the server has counted the upload, so the cancel meets a transfer and not a
        // job that is still to start. The flag limits it to one cancel, although the timer goes on
        // firing.
        if (!began && s_server->uploadCount() > before) {
            began = true;
            job->cancel();
        }
    });
    watch.start(20);
    ASSERT_TRUE(waitWithEvents([&] { return job->result().has_value(); }, 20000)) << "the upload went on after the cancel";
    // Guards against a hollow pass: a job that ended before reaching the server would never have
    // gone through the cancel above.
    EXPECT_TRUE(began) << "no upload began";
    const JobResult result = job->result()->jobResult;
    // Cancelling is its own outcome: no failure is listed for the interrupted file, and no link is
    // copied.
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.failures.empty()) << result.failures.front().message;
    EXPECT_TRUE(copied.empty());
}
