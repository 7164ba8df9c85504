/*
 * Checks that the bounded file readers return the bytes of regular files and turn everything else
 * into a distinct error without blocking. A small helper maps the exception types to one enum, so
 * each refusal is a single comparison. The FIFO case runs on a second thread, which lets the test
 * report a hang and then release it.
 */
#include "Platform/RegularFile.h"

#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo {
namespace {

enum class RegularReadOutcome { bytes, notRegular, tooLarge, systemError };

// Runs the read and names how it ended; the bytes themselves are dropped. A limit error of another
// kind than largerThanLimit counts as a systemError.
RegularReadOutcome regularReadOutcome(const std::function<std::vector<std::uint8_t>()>& read)
{
    try {
        read();
        return RegularReadOutcome::bytes;
    } catch (const NotARegularFileError&) {
        return RegularReadOutcome::notRegular;
    } catch (const RegularFileLimitError& error) {
        return error.kind() == RegularFileLimitError::Kind::largerThanLimit ? RegularReadOutcome::tooLarge : RegularReadOutcome::systemError;
    } catch (const std::filesystem::filesystem_error&) {
        return RegularReadOutcome::systemError;
    }
}

TEST(RegularFileReader, ReadsOnlyRegularFilesWithinTheLimitAndNeverWaits)
{
    test::TemporaryFolder folder;
    const auto ten = folder.write("ten", "0123456789");
    // The limit is inclusive: ten bytes pass with 10 and fail below with 9, and an empty file
    // passes even with 0.
    EXPECT_EQ(readRegularFile(ten, 10).size(), 10u);
    EXPECT_TRUE(readRegularFile(folder.write("empty", ""), 0).empty());
    EXPECT_EQ(regularReadOutcome([&] { return readRegularFile(ten, 9); }), RegularReadOutcome::tooLarge);
    EXPECT_EQ(regularReadOutcome([&] { return readRegularFile(folder.path(), 10); }), RegularReadOutcome::notRegular);
    EXPECT_EQ(regularReadOutcome([&] { return readRegularFile(folder / "missing", 10); }), RegularReadOutcome::systemError);

    // A link is followed by the path form and refused by the folder form when asked.
    std::filesystem::create_symlink(ten, folder / "link");
    EXPECT_EQ(readRegularFile(folder / "link", 10).size(), 10u);
    const int directory = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    EXPECT_EQ(readRegularFileAt(directory, "ten", 10, RegularFileLinks::refuse).size(), 10u);
    // The link leads to the same file that was just read by name, so only the link can cause this
    // refusal.
    EXPECT_EQ(regularReadOutcome([&] { return readRegularFileAt(directory, "link", 10, RegularFileLinks::refuse); }), RegularReadOutcome::systemError);
    ::close(directory);

    // A FIFO has no writer: a blocking open would wait for ever.
    const auto fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The read has its own thread so that this one can stop waiting after thirty seconds.
    auto reading = std::async(std::launch::async, [&] { return regularReadOutcome([&] { return readRegularFile(fifo, 10); }); });
    if (reading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the read waited on the FIFO";
        // Opening the write end wakes a reader stuck in open, and closing it gives that reader end
        // of file. Without this, get() below would block for ever. O_NONBLOCK makes the open fail
        // at once if no reader is there.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    EXPECT_EQ(reading.get(), RegularReadOutcome::notRegular);
}

}
}
