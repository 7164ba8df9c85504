/*
 * Checks how backups are read, validated and written, mostly by comparing the exact error text.
 * The table tests build documents from raw JSON fragments and run them through
 * BackupService::read(), with an empty message standing for success. The later tests call
 * validate() on documents made in memory, compare encoded bytes and read them back, and try the
 * size and file type checks on real files in a temporary folder.
 */
#include "KivoCore/Backup/BackupDocument.h"
#include "KivoCore/Backup/BackupError.h"
#include "KivoCore/Backup/BackupService.h"

#include "PythonJson.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo {
namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text)
{
    return { text.begin(), text.end() };
}

// Only BackupError becomes text; any other exception escapes and fails the test.
std::string readMessage(const std::string& text)
{
    try {
        BackupService({}, "2.0").read(bytesOf(text));
        return "";
    } catch (const BackupError& error) {
        return error.message();
    }
}

// The arguments are pasted in as raw JSON, so text values bring their own quotes. That lets a case
// give a version such as 1.5 or 1e300.
std::string documentText(const std::string& format, const std::string& version, const std::string& sections = "{}",
    const std::string& createdAt = "\"2024-05-01T10:20:30Z\"")
{
    return R"({"appVersion":"1.0","createdAt":)" + createdAt + R"(,"format":)" + format + R"(,"sections":)" + sections + R"(,"version":)" + version + "}";
}

// The order shows in a document wrong in two ways: "Kivo-backup" with version 2 must give the
// format message, not the one about a newer Kivo. Version 2 asks for an update, while 0 and -1
// count as corrupt.
TEST(BackupDocument, ReadingChecksFormatThenVersionThenTheRest)
{
    const std::string corrupt = "This backup could not be restored. ";
    struct Case {
        std::string text;
        // A lone "*" accepts any message that starts with the corrupt prefix.
        std::string message; // empty: valid
    };
    const Case cases[] = {
        { documentText("\"kivo-backup\"", "1"), "" },
        { documentText("\"kivo-backup\"", "1", "{}", "\"2024-05-01T12:20:30+02:00\""), "" },
        { documentText("\"kivo-backup \"", "1"), "This file is not a Kivo backup." },
        { documentText("\"Kivo-backup\"", "2"), "This file is not a Kivo backup." },
        { documentText("\"kivo-backup\"", "2"), "This backup was made by a newer Kivo. Please update first." },
        { documentText("\"kivo-backup\"", "0"), corrupt + "Unsupported format version." },
        { documentText("\"kivo-backup\"", "-1"), corrupt + "Unsupported format version." },
        { documentText("\"kivo-backup\"", "1", R"({"notes":{}})"), corrupt + "Unknown section: notes." },
        { documentText("\"kivo-backup\"", "1", "{}", "\"2024-05-01T10:20:30.250Z\""), "*" },
        { documentText("\"kivo-backup\"", "1.5"), "*" },
        { R"({"format":"kivo-backup","version":1})", "*" },
        { "[]", "*" },
        { "not json", "*" },
        { std::string(100, '[') + std::string(100, ']'), corrupt + "Backup data is nested too deeply." },
    };
    for (const Case& c : cases) {
        std::string message = readMessage(c.text);
        if (c.message == "*")
            EXPECT_TRUE(message.starts_with(corrupt)) << c.text << " -> " << message;
        else
            EXPECT_EQ(message, c.message) << c.text;
    }
}

TEST(BackupDocument, DatesThatDoNotExistAndNumbersBeyondRangeAreRefusedClearly)
{
    const std::string badDate = "This backup could not be restored. The member \"createdAt\" is not an ISO 8601 date with whole seconds.";
    const std::string badVersion = "This backup could not be restored. The member \"version\" is out of range.";
    struct Case {
        std::string version, createdAt, message; // empty message: valid
    };
    // 2024 is a leap year and 2023 is not, so only the first February 29 exists. A 64-bit count of
    // nanoseconds since 1970 ends within 2262-04-11T23:47:16Z and begins in September 1677, which
    // puts 23:47:15 inside and January 1677 outside. 9223372036854775808 is one more than a signed
    // 64-bit integer holds, and 1.0 passes as a whole number.
    const Case cases[] = {
        { "1", "2024-02-29T12:00:00Z", "" },
        { "1", "2024-02-31T12:00:00Z", badDate },
        { "1", "2023-02-29T12:00:00Z", badDate },
        { "1", "2024-04-31T12:00:00Z", badDate },
        { "1", "2262-04-11T23:47:15Z", "" },
        { "1", "2262-04-12T00:00:00Z", badDate }, // past what the clock can hold
        { "1", "9999-12-31T23:59:59Z", badDate },
        { "1", "1677-01-01T00:00:00Z", badDate },
        { "1", "2024-05-01T10:20:30+24:00", badDate },
        { "1e300", "2024-05-01T10:20:30Z", badVersion },
        { "-1e300", "2024-05-01T10:20:30Z", badVersion },
        { "9223372036854775808", "2024-05-01T10:20:30Z", badVersion },
        { "1.0", "2024-05-01T10:20:30Z", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(readMessage(documentText("\"kivo-backup\"", c.version, "{}", "\"" + c.createdAt + "\"")), c.message) << c.version << " " << c.createdAt;
}

// Tries the limits at the largest value allowed and just beyond it: record counts, clipboard text
// and the size of the whole document.
TEST(BackupDocument, LimitsAreInclusive)
{
    auto records = [](std::size_t count) {
        nlohmann::json list = nlohmann::json::array();
        for (std::size_t i = 0; i < count; ++i)
            list.push_back({ { "id", i } });
        return list;
    };
    // Validates a document built in memory, without encoding it, and returns the error detail or
    // an empty string.
    auto check = [](const char* section, const nlohmann::json& content) {
        BackupDocument document("1", {}, { { section, normalizedBackupValue(content) } });
        try {
            document.validate();
            return std::string();
        } catch (const BackupError& error) {
            return error.detail();
        }
    };
    // Only a "records" array directly under "presets" or "lastExecution" is counted. The same
    // 1,001 records pass in a bare array or one level deeper, under another key.
    EXPECT_EQ(check("presets", { { "presets", { { "records", records(1000) } } } }), "");
    EXPECT_EQ(check("presets", { { "lastExecution", { { "records", records(1001) } } } }), "Too many preset or repeat records (maximum 1,000).");
    EXPECT_EQ(check("presets", nlohmann::json::array({ records(1001) })), "");
    EXPECT_EQ(check("presets", { { "presets", { { "records", { { "a", records(1001) } } } } } }), "");
    EXPECT_EQ(check("clipboardHistory", records(1000)), "");
    EXPECT_EQ(check("clipboardHistory", records(1001)), "Too many clipboard records (maximum 1,000).");
    // 1,048,576 one-byte characters are exactly 1 MB and pass.
    EXPECT_EQ(check("clipboardHistory", { { { "text", std::string(1048576, 'x') } } }), "");
    std::string twoByte;
    // Each character takes two bytes in UTF-8, so 524,289 of them make 1,048,578 bytes. The
    // refusal shows that bytes are counted, not characters.
    for (int i = 0; i < 524289; ++i)
        twoByte += "\u00E9";
    EXPECT_EQ(check("clipboardHistory", { { { "text", twoByte } } }), "Clipboard text exceeds 1 MB.");

    BackupService service({}, "1");
    std::string exact = documentText("\"kivo-backup\"", "1");
    // JSON allows trailing spaces, so the padding brings the document to exactly the maximum size
    // without changing its content; one more space must tip it over.
    exact += std::string(std::size_t(BackupLimits::maximumDocumentBytes) - exact.size(), ' ');
    EXPECT_NO_THROW(service.read(bytesOf(exact)));
    exact += ' ';
    try {
        service.read(bytesOf(exact));
        FAIL();
    } catch (const BackupError& error) {
        EXPECT_EQ(error.detail(), "Backup exceeds 20 MB.");
    }
}

// Fixes the written form byte by byte, then reads it with Python and with BackupService, so that
// writer and reader cannot agree on a shared mistake.
TEST(BackupDocument, WrittenBytesReadBackByPython)
{
    auto created = std::chrono::system_clock::time_point(std::chrono::milliseconds(1714558830250)); // .250 dropped
    // The keys are out of order to show the sorting. 9007199254740993 is 2^53 + 1, which a double
    // cannot hold, so the expected text below has 9007199254740992.
    nlohmann::json content = nlohmann::json::parse(R"({"b":[true,1,2.5,null,"a/b"],"a":{"z":9007199254740993}})");
    BackupDocument document("3.1/beta", created, { { "wheel", normalizedBackupValue(content) } });
    std::vector<std::uint8_t> bytes = document.encode();
    std::string text(bytes.begin(), bytes.end());
    // Sorted keys, two spaces per level, "/" written as "\/" and no line break at the end.
    EXPECT_EQ(text, "{\n"
                    "  \"appVersion\": \"3.1\\/beta\",\n"
                    "  \"createdAt\": \"2024-05-01T10:20:30Z\",\n"
                    "  \"format\": \"kivo-backup\",\n"
                    "  \"sections\": {\n"
                    "    \"wheel\": {\n"
                    "      \"a\": {\n"
                    "        \"z\": 9007199254740992\n"
                    "      },\n"
                    "      \"b\": [\n"
                    "        true,\n"
                    "        1,\n"
                    "        2.5,\n"
                    "        null,\n"
                    "        \"a\\/b\"\n"
                    "      ]\n"
                    "    }\n"
                    "  },\n"
                    "  \"version\": 1\n"
                    "}");
    EXPECT_EQ(test::pythonReads(text, "d['appVersion'], d['createdAt'], d['sections']['wheel']['b'], d['version']"),
        "3.1/beta 2024-05-01T10:20:30Z [True, 1, 2.5, None, 'a/b'] 1");
    BackupDocument back = BackupService({}, "1").read(bytes);
    // Equal because the content was normalized before it went into the document; otherwise the
    // large number would differ after the trip.
    EXPECT_EQ(back.sections, document.sections);
    EXPECT_EQ(back.createdAt, std::chrono::floor<std::chrono::seconds>(created));
    // The first value must come back as a boolean, not as the number 1.
    EXPECT_TRUE(back.sections.at("wheel").at("b").at(0).is_boolean());
}

// The limit is inclusive: ten bytes pass a limit of 10 and eleven do not. A missing file gives a
// filesystem error, not a BackupError.
TEST(BackupLimits, ReadDataRefusesLargeFiles)
{
    test::TemporaryFolder folder;
    EXPECT_TRUE(BackupLimits::readData(folder.write("empty", ""), 10).empty());
    EXPECT_EQ(BackupLimits::readData(folder.write("ten", "0123456789"), 10).size(), 10u);
    try {
        BackupLimits::readData(folder.write("eleven", "0123456789A"), 10);
        FAIL();
    } catch (const BackupError& error) {
        EXPECT_EQ(error.detail(), "File exceeds the allowed size (10 bytes).");
    }
    EXPECT_THROW(BackupLimits::readData(folder / "missing", 10), std::filesystem::filesystem_error);
}

// Opening a FIFO for reading normally blocks until someone opens it for writing, so a plain read
// of this path could hang.
TEST(BackupLimits, AFifoOrAFolderIsNoBackupAndIsNeverWaitedOn)
{
    test::TemporaryFolder folder;
    const auto fifo = folder / "settings.kivobackup";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Read on another thread, so that a blocked read shows up as a timeout instead of stopping the
    // test program.
    auto reading = std::async(std::launch::async, [&] {
        try {
            BackupService({}, "1").readFile(fifo);
        } catch (const BackupError& error) {
            return error.message();
        }
        return std::string("read");
    });
    if (reading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the read waited on the FIFO";
        // Without a writer, get() below would wait forever on a blocked read. O_NONBLOCK keeps
        // this open from waiting itself: with no reader it fails at once.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); // lets the read go
        if (writer >= 0)
            ::close(writer);
    }
    EXPECT_EQ(reading.get(), "This file is not a Kivo backup.");
    // A folder must be refused as a BackupError too, although its name has the backup extension.
    std::filesystem::create_directories(folder / "folder.kivobackup");
    EXPECT_THROW(BackupLimits::readData(folder / "folder.kivobackup", 10), BackupError);
}

}
}
