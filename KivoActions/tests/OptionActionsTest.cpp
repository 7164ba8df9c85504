/*
 * Checks how the share and Filebin actions choose between options captured in a recipe step and
 * the user's current preferences. Each probe stands in for the outside world: it supplies the
 * preferences through one callback and records what would be shared or uploaded through another,
 * so nothing leaves the machine. An action straight from a probe follows the preferences as they
 * change, while a step made by configuring it from saved JSON keeps its own values. The tests also
 * cover refusal of bad options and what happens when the preferences cannot be read.
 */
#include "KivoActions/Upload/FilebinAction.h"
#include "KivoActions/Upload/ShareAction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kivo {
namespace {

std::vector<std::uint8_t> optionBytes(std::string_view text) { return { text.begin(), text.end() }; }
std::string optionText(const std::vector<std::uint8_t>& bytes) { return { bytes.begin(), bytes.end() }; }

// The action's callbacks hold a pointer to the probe, so the probe must outlive the action and
// stay where it is. Preferences are read when the callback runs, which lets a test change them
// after the action was made.
struct ShareProbe {
    ShareOptions preferences { 86400, 3, true, false };
    std::vector<std::pair<std::size_t, ShareOptions>> starts;
    ShareAction action()
    {
        return ShareAction([this] { return preferences; }, [this](const std::vector<FileItem>& items, const ShareOptions& options) {
            starts.emplace_back(items.size(), options);
            return std::string("https://share.example/abc");
        });
    }
};

TEST(ShareAction, OnlyLifetimesUpToAWeekAndOneToTenViewersAreValid)
{
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double lifetime;
        int viewers;
        bool valid;
    };
    // 604800 seconds is 7 × 86400, the longest lifetime allowed, and half a second more is
    // refused. NaN needs its own row because comparisons with it are false: a check that only
    // looked for values too small or too large would let it through.
    const Case cases[] = {
        { 604800, 10, true }, { 1, 1, true }, { 604800.5, 5, false }, { 0, 5, false }, { -3, 5, false },
        { infinity, 5, false }, { std::nan(""), 5, false }, { 3600, 0, false }, { 3600, 11, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lifetime) + " s, " + std::to_string(c.viewers));
        // A fresh probe for each row, so that the empty list of starts below speaks for this row
        // alone.
        ShareProbe probe;
        probe.preferences = { c.lifetime, c.viewers, false, false };
        ShareAction action = probe.action();
        if (c.valid) {
            EXPECT_NO_THROW(ShareAction::validate(probe.preferences));
            continue;
        }
        try {
            action.perform({ { FileItem(QUrl::fromLocalFile("/a.png"), FileKind::image, 3) } }, {});
            FAIL() << "the run must be refused";
        } catch (const RecipeError& error) {
            EXPECT_EQ(error.errorCase(), RecipeError::Case::invalidOptions);
            EXPECT_EQ(error.message(), "Invalid options for action.share: Share lifetime must be positive and at most 7 days; viewer limit must be 1–10.");
        }
        EXPECT_TRUE(probe.starts.empty());
        EXPECT_THROW(action.encodeOptions(), RecipeError);
        // A summary must still come out for options that cannot run, since it is display text and
        // not a check.
        EXPECT_FALSE(action.recipeSummary().empty());
    }
}

TEST(ShareAction, RunsWithTheStepsOptionsWhateverThePreferencesSay)
{
    ShareProbe probe;
    ShareAction action = probe.action();
    EXPECT_EQ(action.recipeSummary(), "Share · 86400.0 s · 3 viewers · Strip GPS · No viewer approval · Confirm each time");
    EXPECT_EQ(optionText(action.encodeOptions()), R"({"approveEachViewer":false,"lifetime":86400,"maxViewers":3,"stripGPS":true})");
    // An empty selection still starts a share, here with 0 items, and the link comes back as the
    // message.
    JobResult empty = action.perform({}, {});
    EXPECT_EQ(empty.total, 0);
    EXPECT_EQ(empty.message, "https://share.example/abc");
    ASSERT_EQ(probe.starts.size(), 1u);

    auto step = std::dynamic_pointer_cast<ShareAction>(action.configured(
        optionBytes(R"({"approveEachViewer":true,"lifetime":3600,"maxViewers":2,"stripGPS":false})"), 1));
    ASSERT_TRUE(step);
    // With 0 viewers these preferences would be refused by a run. The step succeeds all the same
    // because it uses the 3600 seconds and 2 viewers it was configured with.
    probe.preferences = { 1.5, 0, true, true };
    step->perform({ { FileItem(QUrl::fromLocalFile("/a.png"), FileKind::image, 3), FileItem(QUrl::fromLocalFile("/b.png"), FileKind::image, 3) } }, {});
    ASSERT_EQ(probe.starts.size(), 2u);
    EXPECT_EQ(probe.starts.back().first, 2u);
    EXPECT_EQ(probe.starts.back().second, (ShareOptions { 3600, 2, false, true }));
    EXPECT_EQ(step->recipeSummary(), "Share · 3600.0 s · 2 viewers · Keep GPS · Approve each viewer · Confirm each time");
    EXPECT_EQ(action.recipeSummary(), "Share · 1.5 s · 0 viewers · Strip GPS · Approve each viewer · Confirm each time");
    // Saved options pass the same range check on the way in: 20 viewers is over the limit of 10.
    EXPECT_THROW(action.configured(optionBytes(R"({"approveEachViewer":true,"lifetime":3600,"maxViewers":20,"stripGPS":false})"), 1), RecipeError);
    EXPECT_FALSE(action.isAvailable(FileItem(QUrl::fromLocalFile("/dir"), FileKind::folder, std::nullopt)));
    EXPECT_EQ(action.descriptor().id, "action.share");
}

// Setting fails makes reading the preferences throw, as an unreadable store would. The uploader
// notes the item count and the location flag, then reports a cancelled, partly failed batch, so a
// test can tell whether the action alters such a result.
struct FilebinProbe {
    bool fails = false;
    bool preference = false;
    std::vector<std::pair<std::size_t, bool>> uploads;
    FilebinAction action()
    {
        return FilebinAction(
            [this] {
                if (fails)
                    throw std::runtime_error("preferences unreadable");
                return FilebinAction::Options { preference };
            },
            [this](const std::vector<FileItem>& items, const FilebinAction::Options& options, const ProgressFunction& progress) {
                uploads.emplace_back(items.size(), options.removeLocation);
                progress(0.5);
                return JobResult::make({ .failures = { { "a.jpg", "Filebin is rate limiting uploads." } }, .total = 2,
                    .message = "1 of 2", .cancelled = true, .text = "https://filebin.example/bin" });
            });
    }
};

TEST(FilebinAction, CapturedOptionsWinTheResultComesBackUnchangedAndAFailedPreferenceStopsTheRun)
{
    FilebinProbe probe;
    FilebinAction action = probe.action();
    EXPECT_EQ(action.recipeSummary(), "Filebin · Keep photo metadata · Copy link when done");
    auto step = std::dynamic_pointer_cast<FilebinAction>(action.configured(optionBytes(R"({"removeLocation":true})"), 1));
    ASSERT_TRUE(step);
    std::vector<double> progress;
    JobResult result = step->perform({}, [&](double value) { progress.push_back(value); });
    // The preference says false, so the recorded true can only have come from the step's saved
    // options.
    EXPECT_EQ(probe.uploads, (std::vector<std::pair<std::size_t, bool>> { { 0, true } }));
    // Just the uploader's own 0.5 arrives; the action adds no closing 1.0.
    EXPECT_EQ(progress, std::vector<double> { 0.5 });
    EXPECT_EQ(result.message, "1 of 2");
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.text, "https://filebin.example/bin");
    EXPECT_EQ(optionText(step->encodeOptions()), R"({"removeLocation":true})");
    EXPECT_THROW(step->run({}, {}), std::exception);

    probe.fails = true;
    // The summary falls back to the plain title when the preferences cannot be read, whereas
    // running and encoding let the error through.
    EXPECT_EQ(action.recipeSummary(), action.descriptor().title);
    EXPECT_THROW(action.perform({}, {}), std::runtime_error);
    EXPECT_THROW(action.encodeOptions(), std::runtime_error);
    // The two uploads are the step's perform and its run, which therefore reached the uploader
    // before throwing. The action with unreadable preferences added none.
    EXPECT_EQ(probe.uploads.size(), 2u);
    EXPECT_EQ(step->recipeSummary(), "Filebin · Remove photo location · Copy link when done");
    // A missing key is refused, not filled in from a default or from the preferences.
    EXPECT_THROW(action.configured(optionBytes("{}"), 1), RecipeError);
    EXPECT_EQ(action.descriptor().id, "action.filebin");
}

}
}
