/*
 * Checks the Filebin client from its plain helpers up to whole requests. The first tests cover bin
 * IDs, address encoding, receipt decoding and error texts without a network, feeding in a scripted
 * byte source where randomness matters. The fixture-based ones send uploads, locks and deletes to
 * a loopback server, then compare the client's result with the server's own record of what
 * arrived. The bin name passed in selects how that server answers, so refusals and bad receipts
 * are provoked by name alone.
 */
#include "LoopbackPeers.h"

#include "KivoActions/Upload/CurlTransport.h"
#include "KivoActions/Upload/FilebinClient.h"
#include "KivoActions/Upload/Sha256.h"
#include "KivoActions/Upload/SigV4Signer.h"

#include <gtest/gtest.h>


using namespace kivo;
using namespace kivo::test;

TEST(FilebinBinID, TwentyCharactersOfLettersAndDigits)
{
    for (int i = 0; i < 50; ++i) {
        auto id = FilebinClient::makeBinID();
        EXPECT_EQ(id.size(), 20u);
        EXPECT_EQ(id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos) << id;
    }
}

// The alphabet has 36 characters and 7 * 36 = 252, so a byte taken modulo 36 is evenly spread only
// below 252. Bytes 252 to 255 would favour the first four characters and are dropped instead.
TEST(FilebinBinID, BytesFrom252UpNeverMakeACharacter)
{
    int draws = 0;
    auto id = FilebinClient::makeBinID([&](unsigned char* into, std::size_t count) {
        ++draws;
        // The first draw holds nothing but 252 to 255. Later draws put 255 at odd places and 35,
        // 107 or 179 at even ones; each of these leaves 35 modulo 36, the index of '9'. Half of
        // such a draw is usable, hence the third draw for 20 characters.
        for (std::size_t i = 0; i < count; ++i)
            into[i] = draws == 1 ? 252 + (i % 4) : (i % 2 ? 255 : 35 + 36 * (i % 6));
        return true;
    });
    EXPECT_EQ(draws, 3); // nothing from the first, 16 from the second, 4 from the third
    EXPECT_EQ(id, std::string(20, '9'));
}

TEST(FilebinBinID, FailingRandomSourceIsReported)
{
    try {
        FilebinClient::makeBinID([](unsigned char*, std::size_t) { return false; });
        FAIL();
    } catch (const FilebinError& error) {
        EXPECT_EQ(error, FilebinError::randomGeneration());
        EXPECT_EQ(error.errorDescription(), "A secure Filebin link could not be generated. Please try again.");
    }
}

TEST(FilebinAddresses, SegmentsAreEncodedWhole)
{
    // A slash inside a name must become %2F, or the server would see two path segments. Bytes
    // outside ASCII are escaped one by one, so the two UTF-8 bytes of é give %C3%A9.
    EXPECT_EQ(FilebinClient::fileURL("bin1", "a b/c\xC3\xA9.png"), "https://filebin.net/bin1/a%20b%2Fc%C3%A9.png");
    // Dots stay as they are in a.png, but a name made up of dots alone would read as a relative
    // path step, so there they are escaped.
    EXPECT_EQ(FilebinClient::fileURL("bin1", "."), "https://filebin.net/bin1/%2E");
    EXPECT_EQ(FilebinClient::fileURL("bin1", ".."), "https://filebin.net/bin1/%2E%2E");
    EXPECT_EQ(FilebinClient::binURL("a/b"), "https://filebin.net/a%2Fb");
}

TEST(FilebinReceipt, ExpiryParsing)
{
    using namespace std::chrono;
    auto receipt = FilebinReceipt::decode(R"({"bin":{"id":"b","expired_at":"2026-01-02T03:04:05.250Z"},"file":{"filename":"f","bytes":3},"extra":1})");
    EXPECT_EQ(receipt.bin.expiresAt(), sys_days(2026y / 1 / 2) + 3h + 4min + 5s + 250ms);
    // The offset is taken off to reach UTC: 03:04:05+01:00 is 02:04:05.
    receipt.bin.expired_at = "2026-01-02T03:04:05+01:00";
    EXPECT_EQ(receipt.bin.expiresAt(), sys_days(2026y / 1 / 2) + 2h + 4min + 5s);
    // An unreadable date gives no expiry rather than an exception, the same result as a null one.
    receipt.bin.expired_at = "next tuesday";
    EXPECT_EQ(receipt.bin.expiresAt(), std::nullopt);
    EXPECT_EQ(FilebinReceipt::decode(R"({"bin":{"id":"b","expired_at":null},"file":{"filename":"f","bytes":3}})").bin.expiresAt(), std::nullopt);
    EXPECT_EQ(FilebinReceipt::decode(R"({"bin":{"id":"b"},"file":{"filename":"f","bytes":3}})").bin.expired_at, std::nullopt);
    // The date may be null or absent, but a receipt without a byte count is refused.
    EXPECT_THROW(FilebinReceipt::decode(R"({"bin":{"id":"b"},"file":{"filename":"f"}})"), std::exception);
    // The second constructor writes the date as internet date-time without fractions.
    FilebinReceipt made("b", sys_days(2026y / 1 / 2) + 3h + 500ms, "f", 1);
    EXPECT_EQ(made.bin.expired_at, "2026-01-02T03:00:00Z");
}

TEST(FilebinErrors, Messages)
{
    EXPECT_EQ(FilebinError::http(405).errorDescription(), "This Filebin bin is locked, expired, or deleted. Start a new upload.");
    EXPECT_EQ(FilebinError::http(302).errorDescription(), "Filebin returned HTTP 302. Please try again later.");
    // A line break in a file name is shown as a visible arrow so the message stays on one line,
    // and the isolate marks around the name keep right-to-left text in it from reordering the
    // sentence.
    EXPECT_EQ(FilebinError::invalidFile("Pictures\nOld").errorDescription(), "Filebin cannot read a regular file named \"\u2068Pictures\u21b5Old\u2069\".");
    // Equality covers the status code, which the comparisons with http(...) in the server tests
    // rely on.
    EXPECT_NE(FilebinError::http(400), FilebinError::http(403));
}

namespace filebinClientTestLocal {

class FilebinAgainstLoopback : public FilebinServerSuite {
protected:
    FilebinClient client() const { return server->client(); }

    // Runs the call and hands back the FilebinError it threw, so a test can compare it by value.
    // If nothing is thrown the test is already marked as failed, and the returned value only
    // completes the comparison. Exceptions of other types pass through.
    template<class F>
    static FilebinError filebinErrorOf(F&& f)
    {
        try {
            f();
        } catch (const FilebinError& error) {
            return error;
        }
        ADD_FAILURE() << "no FilebinError thrown";
        return FilebinError::unavailable();
    }

    TemporaryFolder files;
};

}
using namespace filebinClientTestLocal;

TEST_F(FilebinAgainstLoopback, UploadIsCheckedByTheServerAndItsReceiptByUs)
{
    std::string bytes(3 * 1024 * 1024 + 5, 'k');
    auto file = files.write("report.pdf", bytes);
    std::vector<std::int64_t> reports;
    auto receipt = client().upload(file, "goodbin", "my report é.pdf", [&](std::int64_t n) { reports.push_back(n); });
    EXPECT_EQ(receipt.bin.id, "goodbin");
    EXPECT_EQ(receipt.file.filename, "my report é.pdf");
    EXPECT_EQ(receipt.file.bytes, std::int64_t(bytes.size()));
    EXPECT_TRUE(receipt.bin.expiresAt().has_value());
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), std::int64_t(bytes.size()));

    // The server is asked what it stored under the encoded name, so the digest proves the bytes
    // arrived whole, independently of the receipt.
    auto stored = server->remembered("/__stored/goodbin/my%20report%20%C3%A9.pdf");
    EXPECT_EQ(stored["sha256"], Sha256::hexOf(bytes));

    // Only the headers the upload names, plus the host and the connection basics.
    auto requests = server->remembered("/__requests");
    const auto& headers = requests.back()["headers"];
    EXPECT_EQ(headers["Content-Type"], "application/octet-stream");
    EXPECT_EQ(headers["Accept"], "application/json");
    EXPECT_EQ(headers["Content-Sha256"], Sha256::hexOf(bytes));
    EXPECT_EQ(headers["Content-Length"], std::to_string(bytes.size()));
    // libcurl adds Expect: 100-continue to large HTTP/1.1 uploads by itself, so a body of 3 MiB
    // would show the header if it were not suppressed.
    EXPECT_FALSE(headers.contains("Expect"));
    EXPECT_FALSE(headers.contains("Cookie"));
}

TEST_F(FilebinAgainstLoopback, EmptyFileUploadsWithTheDigestOfNothing)
{
    auto receipt = client().upload(files.write("empty.txt", ""), "emptybin", "empty.txt", {});
    EXPECT_EQ(receipt.file.bytes, 0);
    auto headers = server->remembered("/__requests").back()["headers"];
    EXPECT_EQ(headers["Content-Length"], "0");
    // A signed or hashed empty body still has a digest, that of zero bytes, and it must be sent
    // like any other.
    EXPECT_EQ(headers["Content-Sha256"], SigV4Signer::emptyPayloadHash);
}

// Pairs a bin name, which picks the server's faulty answer, with the error the client must raise
// for it.
struct BadReceiptCase {
    const char* bin;
    FilebinError error;
};

class FilebinBadAnswers : public FilebinAgainstLoopback, public testing::WithParamInterface<BadReceiptCase> { };

TEST_P(FilebinBadAnswers, AreNotTakenAsSuccess)
{
    auto file = files.write("a.txt", "abc");
    EXPECT_EQ(filebinErrorOf([&] { client().upload(file, GetParam().bin, "a.txt", {}); }), GetParam().error);
}

// Even status 200 is an error for an upload, and a redirect is reported rather than followed. The
// hyphens are removed because GoogleTest allows only letters, digits and underscores in parameter
// names.
INSTANTIATE_TEST_SUITE_P(Cases, FilebinBadAnswers,
    testing::Values(BadReceiptCase { "other-name", FilebinError::invalidResponse() },
        BadReceiptCase { "other-size", FilebinError::invalidResponse() },
        BadReceiptCase { "not-json", FilebinError::invalidResponse() },
        BadReceiptCase { "status-200", FilebinError::http(200) },
        BadReceiptCase { "redirect", FilebinError::http(302) }),
    [](const auto& info) {
        std::string name = info.param.bin;
        std::erase(name, '-');
        return name;
    });

TEST_F(FilebinAgainstLoopback, FolderIsRefusedBeforeAnythingIsSent)
{
    // Comparing two counts works whatever the log held before, and relies on reading the log not
    // adding an entry to it.
    auto before = server->remembered("/__requests").size();
    // The error names the folder on disk, not the name requested for the upload.
    EXPECT_EQ(filebinErrorOf([&] { client().upload(files.path(), "bin", "folder", {}); }),
        FilebinError::invalidFile(files.path().filename().string()));
    EXPECT_EQ(server->remembered("/__requests").size(), before);
}

TEST_F(FilebinAgainstLoopback, CancelledUploadSendsNothing)
{
    auto before = server->remembered("/__requests").size();
    CancellationToken token;
    // Cancelled before the call, so the upload must notice the token before it contacts the
    // server; it ends in CancellationError and not in a FilebinError.
    token.cancel();
    EXPECT_THROW(client().upload(files.write("a.txt", "abc"), "bin", "a.txt", {}, token), CancellationError);
    EXPECT_EQ(server->remembered("/__requests").size(), before);
}

TEST_F(FilebinAgainstLoopback, LockAndDelete)
{
    EXPECT_NO_THROW(client().lock("somebin"));
    EXPECT_NO_THROW(client().remove("somebin"));
    EXPECT_EQ(filebinErrorOf([&] { client().lock("locked"); }), FilebinError::http(405));
    EXPECT_EQ(filebinErrorOf([&] { client().lock("answers-204"); }), FilebinError::http(204));
    auto requests = server->remembered("/__requests");
    // The last two requests are the locks of "locked" and "answers-204", so this entry is the
    // refused lock.
    EXPECT_EQ(requests[requests.size() - 2]["method"], "PUT");
}
