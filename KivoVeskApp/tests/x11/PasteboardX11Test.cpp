// The clipboard layer's capped reads against real X11 owners: xclip for plain
// and incremental (INCR) transfers, and a streaming owner that can offer far
// more than anyone should take in.

#include "Platform/PasteboardReadError.h"
#include "X11ClipboardFixture.h"

#include <random>

namespace kivo::test {
namespace {

// Bytes that differ everywhere, so a lost or repeated piece shows.
std::string distinctBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    std::mt19937 random(11);
    for (auto& byte : bytes)
        byte = char(random());
    return bytes;
}

PasteboardReadError::Case readFailure(const Pasteboard& pasteboard, const std::string& type, std::int64_t limit)
{
    try {
        pasteboard.data(type, limit);
    } catch (const PasteboardReadError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "a read over the limit returned bytes";
    return PasteboardReadError::Case::failed;
}

class PasteboardX11Test : public X11ClipboardFixture { };

struct SizeCase {
    const char* name;
    std::size_t bytes;
};

class PasteboardX11SizeTest : public PasteboardX11Test, public ::testing::WithParamInterface<SizeCase> { };

// Up to the limit the bytes arrive exactly; one byte less of limit and the read
// is refused. The large case is over the largest X request (16 MiB), so xclip
// has to send it incrementally.
TEST_P(PasteboardX11SizeTest, AnOfferArrivesWholeUpToTheLimitAndIsRefusedPastIt)
{
    const std::string bytes = distinctBytes(GetParam().bytes);
    const auto file = m_folder.write("offer.bin", bytes);
    ASSERT_TRUE(startXclip(file, "image/png"));
    EXPECT_EQ(m_pasteboard->availableTypes(), std::vector<std::string> { "image/png" });

    auto read = m_pasteboard->data("image/png", std::int64_t(bytes.size()));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), bytes.size());
    EXPECT_TRUE(*read == bytes) << "the bytes differ";
    // The refused read is last: xclip may keep waiting for a requestor that gave up.
    EXPECT_EQ(readFailure(*m_pasteboard, "image/png", std::int64_t(bytes.size()) - 1),
        PasteboardReadError::Case::tooLarge);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PasteboardX11SizeTest,
    ::testing::Values(SizeCase { "OneProperty", 300'000 }, SizeCase { "Incremental", 20'000'000 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PasteboardX11Test, TextIsOfferedAndReadAsPlainText)
{
    const auto file = m_folder.write("note.txt", "from another client");
    // xclip offers text as UTF8_STRING, X11's name for it.
    ASSERT_TRUE(startOwner("xclip", { "-selection", "clipboard", "-i", QString::fromStdString(file.string()) },
        "text/plain"));
    EXPECT_EQ(m_pasteboard->data("text/plain", 100), "from another client");
}

constexpr std::int64_t piece = 1 << 20;

// An owner that names a size above the limit up front is refused before a
// single piece is sent.
TEST_F(PasteboardX11Test, AnAnnouncedTwoGigabyteOfferIsRefusedBeforeAnyPiece)
{
    QProcess* owner = startSelfOwner(
        { "--own-clipboard-stream", "image/png", "2147483648", "2147483648", QString::number(piece) }, "image/png");
    ASSERT_TRUE(owner);
    ASSERT_EQ(nextLine(*owner), "ready");
    EXPECT_FALSE(m_pasteboard->data("image/jpeg", 1 << 30).has_value()) << "a type the owner refuses";
    EXPECT_EQ(readFailure(*m_pasteboard, "image/png", 200'000'000), PasteboardReadError::Case::tooLarge);
    EXPECT_EQ(nextLine(*owner), "abandoned 0");
}

// An owner that does not tell the size is stopped as soon as the next piece
// would pass the limit; afterwards the same owner's full offer, within a larger
// limit, reads whole.
TEST_F(PasteboardX11Test, AnUnannouncedOfferIsStoppedOnePiecePastTheLimit)
{
    constexpr std::int64_t total = 48 * piece;
    constexpr std::int64_t limit = 10'000'000;
    QProcess* owner = startSelfOwner(
        { "--own-clipboard-stream", "image/png", QString::number(total), "0", QString::number(piece) }, "image/png");
    ASSERT_TRUE(owner);
    ASSERT_EQ(nextLine(*owner), "ready");

    EXPECT_EQ(readFailure(*m_pasteboard, "image/png", limit), PasteboardReadError::Case::tooLarge);
    const std::string outcome = nextLine(*owner);
    ASSERT_EQ(outcome.rfind("abandoned ", 0), 0u) << outcome;
    const std::int64_t sent = std::stoll(outcome.substr(10));
    EXPECT_GT(sent, limit) << "pieces were read up to the limit";
    EXPECT_LE(sent, limit + piece) << "no piece was asked for after the limit was passed";

    auto whole = m_pasteboard->data("image/png", total);
    ASSERT_TRUE(whole);
    EXPECT_EQ(std::int64_t(whole->size()), total);
    EXPECT_EQ(whole->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(nextLine(*owner), "complete " + std::to_string(total));
}

}
}
