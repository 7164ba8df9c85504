// The listing judge on listings as bsdtar prints them ("-tvf --numeric-owner").

#include "KivoEngines/Archive/ArchiveListingParser.h"
#include "KivoEngines/Archive/ExtractionError.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kivo {
namespace {

// Feeds listing text to ArchiveListingParser in chunks and checks either the error it throws or
// its running counts. listingOutcome turns a whole parse into an optional error, so the table test
// compares passes and refusals the same way, while a later test reads entryCount and total between
// two chunks. The last path component of this URL, photos.tar.gz, is the name the undetermined
// error quotes, so the two have to stay in step.
const QUrl listingSource = QUrl::fromLocalFile(QStringLiteral("/archives/photos.tar.gz"));

// The error the chunks raise (consumed in order, then one last finishLine), or none.
std::optional<ExtractionError> listingOutcome(const std::vector<std::string>& chunks, std::uint64_t budget, ArchiveListingLimits limits = {})
{
    ArchiveListingParser parser(listingSource, budget, limits);
    try {
        for (const auto& chunk : chunks)
            parser.consume(chunk);
        // Judges a last line that no newline ended. Without this call the "big" row, 99 bytes
        // against a budget of 50, would pass.
        parser.finishLine();
    } catch (const ExtractionError& error) {
        return error;
    }
    return std::nullopt;
}

// The size is the fifth field and is passed as text, so that rows can hold sizes that are no
// number ("12k", "x") or need more than 64 bits.
std::string entry(const std::string& size, const std::string& name = "file.txt")
{
    return "-rw-r--r--  0 1000   1000   " + size + " Dec 15 12:00 " + name + "\n";
}

TEST(ArchiveListingParserTest, JudgesEachListingAsTheBoundsSay)
{
    const auto undetermined = ExtractionError::failed("photos.tar.gz", "The archive's expanded size could not be determined.");
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::uint64_t budget;
        ArchiveListingLimits limits;
        std::optional<ExtractionError> expected;
    };
    // Limits are the byte bound, then the entry bound. Bounds are inclusive: 10 + 20 fits a budget
    // of 30, while 10 + 21 fails and reports the sum, 31. Two rows use the unreadable size "x" to
    // pin the order of checks: the entry count and the chunk's length are judged before a size is
    // read, otherwise the outcome would be undetermined.
    const Case cases[] = {
        { "empty listing", {}, 0, {}, std::nullopt },
        { "sizes within the budget", { entry("10") + entry("20") }, 30, {}, std::nullopt },
        { "sizes past the budget", { entry("10") + entry("21") }, 30, {}, ExtractionError::tooLarge(31) },
        { "last line without newline is judged", { "-rw-r--r--  0 0 0 99 Dec 15 12:00 big" }, 50, {}, ExtractionError::tooLarge(99) },
        { "blank lines are no entries", { "\n\n" + entry("5") + "\n" }, 5, { 100, 1 }, std::nullopt },
        { "budget 0 takes empty files and folders", { entry("0") + entry("0", "dir/") }, 0, {}, std::nullopt },
        { "budget 0 refuses any content", { entry("1") }, 0, {}, ExtractionError::tooLarge(1) },
        { "two entries at a bound of two", { entry("1") + entry("1") }, 100, { 1000, 2 }, std::nullopt },
        { "a third entry past a bound of two", { entry("1") + entry("1") + entry("x") }, 100, { 1000, 2 }, ExtractionError::tooManyEntries() },
        { "a chunk exactly at the byte bound", { std::string(99, '\n') + "\n" }, 0, { 100, 10 }, std::nullopt },
        { "one byte past the byte bound", { std::string(100, '\n'), "\n" }, 0, { 100, 10 }, ExtractionError::listingTooLarge() },
        { "one chunk past the byte bound is not read", { entry("x") + std::string(200, ' ') }, 0, { 100, 10 }, ExtractionError::listingTooLarge() },
        { "tabs and runs of spaces separate fields", { "-rw-r--r--\t0\t0  \t 0\t7\tDec 15 12:00 a\n" }, 6, {}, ExtractionError::tooLarge(7) },
        { "a plus sign before the size", { entry("+8") }, 7, {}, ExtractionError::tooLarge(8) },
        { "a summary line of two words", { "total 12\n" }, 100, {}, undetermined },
        { "a line of spaces", { "   \n" }, 100, {}, undetermined },
        { "a size with letters", { entry("12k") }, 100, {}, undetermined },
        { "a size past 64 bits", { entry("18446744073709551616") }, std::numeric_limits<std::uint64_t>::max(), {}, undetermined },
        { "five fields and no name", { "-rw-r--r-- 0 0 0 5\n" }, 100, {}, undetermined },
        { "sums saturate past 64 bits", { entry("18446744073709551615") + entry("2") }, std::numeric_limits<std::uint64_t>::max() - 1, {},
            ExtractionError::tooLarge(std::numeric_limits<std::uint64_t>::max()) },
    };
    for (const auto& c : cases) {
        const auto outcome = listingOutcome(c.chunks, c.budget, c.limits);
        // Compares presence first, so the equality check below dereferences only when both sides
        // hold an error.
        EXPECT_EQ(outcome.has_value(), c.expected.has_value()) << c.name << ": " << (outcome ? outcome->message() : "passed");
        if (outcome && c.expected)
            EXPECT_EQ(*outcome, *c.expected) << c.name << ": " << outcome->message();
    }
}

TEST(ArchiveListingParserTest, CountsOnlyFinishedNonEmptyLines)
{
    ArchiveListingParser parser(listingSource, 1000, {});
    // The chunk ends inside the second entry, whose size 4 has already arrived. It stays pending,
    // so the count is 1 and the total 3; the rest of the line brings them to 2 and 7.
    parser.consume("\n" + entry("3") + "-rw-r--r-- 0 0 0 4 Dec");
    EXPECT_EQ(parser.entryCount(), 1);
    EXPECT_EQ(parser.total(), 3u);
    parser.consume(" 15 12:00 b\n");
    EXPECT_EQ(parser.entryCount(), 2);
    EXPECT_EQ(parser.total(), 7u);
}

TEST(ArchiveListingParserTest, MessagesNameTheArchiveAndShowSizes)
{
    // U+2068 and U+2069 isolate the name's text direction, so a right-to-left file name cannot
    // reorder the sentence around it.
    EXPECT_EQ(ExtractionError::failed("a.zip", "bad").message(), "Could not extract \"\u2068a.zip\u2069\": bad");
    EXPECT_EQ(ExtractionError::unsafePath("..").message(), "The archive contains an unsafe path: ..");
    EXPECT_EQ(ExtractionError::passwordProtected().message(), "Password-protected archives aren't supported.");
    // Sizes use decimal units: 1,500,000,000 bytes read as 1.5 GB, where binary units would give
    // about 1.4. Only the two ends are compared, which leaves the separator between number and
    // unit open.
    const std::string tooLarge = ExtractionError::tooLarge(1'500'000'000).message();
    EXPECT_TRUE(tooLarge.starts_with("Archive too large to extract (needs 1.5")) << tooLarge;
    EXPECT_TRUE(tooLarge.ends_with("GB).")) << tooLarge;
}

}
}
