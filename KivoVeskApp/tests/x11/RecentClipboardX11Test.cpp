// The clipboard watcher and the recent-captures store against the real X11
// CLIPBOARD selection. Runs under the xcb platform with a display
// (scripts/test-session); skips without one. Other applications are played by
// xclip and by this binary in an owner mode (X11ClipboardOwners.h).

#include "KivoVeskApp/Recent/VeskRecentClipboardWatcher.h"
#include "KivoVeskApp/Recent/VeskRecentStore.h"

#include "KivoEngines/Image/PngCodec.h"
#include "Platform/AppClipboardWrites.h"
#include "Platform/Defaults.h"
#include "Platform/SerialExecutor.h"
#include "Platform/VirtualClock.h"
#include "X11ClipboardFixture.h"

#include <fstream>
#include <random>
#include <sys/resource.h>

#include <nlohmann/json.hpp>

namespace kivo::test {
namespace {

QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(QColor(20, 140, 220));
    image.setPixelColor(0, 0, Qt::red);
    return image;
}

// Opaque noise: a PNG of it hardly compresses, so a large one stays large.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = random() | 0xff000000u;
    }
    return image;
}

class RecentClipboardX11Test : public X11ClipboardFixture {
protected:
    void SetUp() override
    {
        X11ClipboardFixture::SetUp();
        if (IsSkipped())
            return;
        m_watcher = std::make_unique<VeskRecentClipboardWatcher>(*m_pasteboard,
            [] { return std::optional<std::string>("xclip"); }, nullptr,
            [this](const QImage& image, const std::optional<std::string>&, std::function<void()> done) {
                m_delivered.push_back(image);
                done();
            },
            200'000'000, 100'000'000, m_clock);
        m_watcher->start();
    }

    // One complete poll, decoding and delivery included.
    void pollOnce()
    {
        bool finished = false;
        m_watcher->poll([&] { finished = true; });
        ASSERT_TRUE(waitFor([&] {
            m_watcher->decodeExecutor().waitUntilIdle();
            return finished;
        }));
    }

    VirtualClock m_clock;
    std::unique_ptr<VeskRecentClipboardWatcher> m_watcher;
    std::vector<QImage> m_delivered;
};

TEST_F(RecentClipboardX11Test, AnImageCopiedByXclipIsDeliveredButOurOwnCopyIsNot)
{
    const auto file = m_folder.write("copied.png", PngCodec::encode(picture(37, 21)));
    ASSERT_TRUE(startXclip(file, "image/png"));
    pollOnce();
    ASSERT_EQ(m_delivered.size(), 1u);
    EXPECT_EQ(m_delivered[0].size(), QSize(37, 21));
    EXPECT_EQ(m_delivered[0].pixelColor(5, 5), QColor(20, 140, 220));

    PasteboardItem own;
    own.setData("image/png", PngCodec::encode(picture(5, 5)));
    ASSERT_TRUE(AppClipboardWrites::shared().write(*m_pasteboard, own));
    pollOnce();
    EXPECT_EQ(m_delivered.size(), 1u);
}

TEST_F(RecentClipboardX11Test, AnImageLargerThanOneRequestArrivesWholeThroughAnIncrementalTransfer)
{
    // Larger than the largest X request (16 MiB), so xclip must send it in pieces.
    const QImage image = noise(2500, 2500);
    const std::string png = PngCodec::encode(image);
    ASSERT_GT(png.size(), 17'000'000u);
    const auto file = m_folder.write("large.png", png);
    ASSERT_TRUE(startXclip(file, "image/png"));
    pollOnce();
    ASSERT_EQ(m_delivered.size(), 1u);
    EXPECT_EQ(m_delivered[0].size(), image.size());
    EXPECT_EQ(m_delivered[0].convertToFormat(QImage::Format_RGBA8888), image);
}

// A password manager's copy carries the hint "secret": even with an image it is
// skipped. The same owner with another hint, or none, is read, which shows the
// skip comes from the hint and not from a missed offer.
struct HintCase {
    const char* name;
    const char* hint;
    bool delivered;
};

class RecentClipboardHintTest : public RecentClipboardX11Test, public ::testing::WithParamInterface<HintCase> { };

TEST_P(RecentClipboardHintTest, OnlyTheSecretHintKeepsAnImageOut)
{
    const auto file = m_folder.write("owned.png", PngCodec::encode(picture(12, 12)));
    ASSERT_TRUE(startSelfOwner({ "--own-clipboard-qt", QString::fromStdString(file.string()), GetParam().hint }, "image/png"));
    const auto types = m_pasteboard->availableTypes();
    EXPECT_EQ(offers(types, std::string(Pasteboard::concealedHintType)), std::string(GetParam().hint) != "-");
    pollOnce();
    EXPECT_EQ(m_delivered.size(), GetParam().delivered ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Hints, RecentClipboardHintTest,
    ::testing::Values(HintCase { "Secret", "secret", false }, HintCase { "Public", "public", true },
        HintCase { "None", "-", true }),
    [](const auto& info) { return std::string(info.param.name); });

std::int64_t peakResidentBytes()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return std::int64_t(usage.ru_maxrss) * 1024;
}

// The whole path as the app runs it: the store's watcher meets an owner that
// offers 2 GB without telling the size. The read stops once the store's
// 200,000,000-byte limit is passed, nothing is stored, and the next ordinary
// copy is stored as usual.
TEST_F(RecentClipboardX11Test, ATwoGigabyteOfferIsNeverTakenInAndNothingIsStored)
{
    m_watcher.reset();
    auto defaults = Defaults::inMemory();
    VeskRecentStore store(m_folder / "Recent", *defaults, m_pasteboard.get(), [] { return std::string("Owner"); },
        m_clock);
    store.setRunning(true);
    store.loadIfNeeded();
    store.startWatcher();
    auto settle = [&] {
        for (int round = 0; round < 20; ++round) {
            store.diskExecutor().waitUntilIdle();
            if (auto* watcher = store.watcher())
                watcher->decodeExecutor().waitUntilIdle();
            MainThread::drainForTesting();
        }
    };
    settle();

    constexpr std::int64_t twoGigabytes = 2'147'483'648;
    constexpr std::int64_t piece = 1 << 20;
    QProcess* owner = startSelfOwner(
        { "--own-clipboard-stream", "image/png", QString::number(twoGigabytes), "0", QString::number(piece) }, "image/png");
    ASSERT_TRUE(owner);
    ASSERT_EQ(nextLine(*owner), "ready");
    m_clock.advance(VeskRecentClipboardWatcher::pollInterval);
    settle();
    const std::string outcome = nextLine(*owner);
    ASSERT_EQ(outcome.rfind("abandoned ", 0), 0u) << outcome;
    const std::int64_t sent = std::stoll(outcome.substr(10));
    EXPECT_GT(sent, VeskRecentStore::maximumCopiedBytes - piece) << "the read went on up to the limit";
    EXPECT_LE(sent, VeskRecentStore::maximumCopiedBytes + piece) << "the owner was stopped one piece past the limit";
    EXPECT_LT(peakResidentBytes(), std::int64_t(1) << 30) << "the offer never came into memory";
    EXPECT_TRUE(store.entries().empty());
    std::ifstream in(m_folder / "Recent" / "index.json");
    EXPECT_TRUE(nlohmann::json::parse(in)["entries"].empty());

    const auto file = m_folder.write("next.png", PngCodec::encode(picture(30, 20)));
    ASSERT_TRUE(startXclip(file, "image/png"));
    m_clock.advance(VeskRecentClipboardWatcher::pollInterval);
    ASSERT_TRUE(waitFor([&] {
        settle();
        return !store.entries().empty();
    }));
    EXPECT_EQ(store.entries()[0].pixelWidth, 30);
    EXPECT_EQ(store.entries()[0].sourceApp, "Owner");
}

}
}
