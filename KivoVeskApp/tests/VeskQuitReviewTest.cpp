#include "KivoVeskApp/Shell/VeskQuitReview.h"
#include "Platform/VirtualClock.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// Editors that answer one after another as the review asks them, a Recent
// store whose flush is held until the test lets it go, and a relauncher.
struct QuitReviewRig {
    VirtualClock clock;
    bool unsaved = true;
    std::vector<bool> editorAnswers;
    std::size_t editorsAsked = 0;
    std::function<void()> pendingFlush;
    int flushes = 0;
    int relaunchCancels = 0;
    int relaunches = 0;
    bool relaunchAnswer = true;
    std::vector<bool> replies;

    VeskQuitReview make()
    {
        VeskQuitReview::Steps steps;
        steps.hasUnsavedEditors = [this] { return unsaved; };
        steps.reviewEditors = [this](std::function<void(bool)> answer) {
            // As the coordinator does: in order, stopping at the first refusal.
            for (bool mayClose : editorAnswers) {
                ++editorsAsked;
                if (!mayClose)
                    return answer(false);
            }
            answer(true);
        };
        steps.flushRecent = [this](std::function<void()> done) {
            ++flushes;
            pendingFlush = std::move(done);
        };
        steps.cancelPendingRelaunch = [this] { ++relaunchCancels; };
        steps.performPendingRelaunch = [this](std::function<void(bool)> reply) {
            ++relaunches;
            reply(relaunchAnswer);
        };
        return VeskQuitReview(std::move(steps), clock, std::chrono::seconds(5));
    }
    std::function<void(bool)> reply()
    {
        return [this](bool mayQuit) { replies.push_back(mayQuit); };
    }
};

}

TEST(VeskQuitReview, TheFirstRefusingEditorKeepsTheAppRunningAndCancelsARelaunch)
{
    QuitReviewRig rig;
    rig.editorAnswers = { false, true };
    auto review = rig.make();
    review.run(rig.reply());
    EXPECT_EQ(rig.replies, std::vector<bool> { false });
    EXPECT_EQ(rig.editorsAsked, 1u); // the second editor is not asked
    EXPECT_EQ(rig.relaunchCancels, 1);
    EXPECT_EQ(rig.flushes, 0);
    EXPECT_EQ(rig.relaunches, 0);
    EXPECT_FALSE(review.isRunning());
}

TEST(VeskQuitReview, AnswersOnceAfterTheRecentWritesAndJoinsARepeatedRequest)
{
    QuitReviewRig rig;
    rig.unsaved = false;
    rig.editorAnswers = { false }; // never asked: nothing is unsaved
    auto review = rig.make();
    review.run(rig.reply());
    review.run(rig.reply()); // a SIGTERM during the review joins it
    EXPECT_TRUE(rig.replies.empty());
    EXPECT_EQ(rig.flushes, 1);
    EXPECT_EQ(rig.editorsAsked, 0u);
    rig.pendingFlush();
    EXPECT_EQ(rig.replies, (std::vector<bool> { true, true }));
    EXPECT_EQ(rig.relaunches, 1);
    // The time limit of the finished flush no longer answers.
    rig.clock.advance(std::chrono::seconds(10));
    EXPECT_EQ(rig.replies.size(), 2u);
}

TEST(VeskQuitReview, AFlushThatNeverEndsIsCutOffByItsTimeLimit)
{
    QuitReviewRig rig;
    rig.editorAnswers = { true, true };
    rig.relaunchAnswer = false;
    auto review = rig.make();
    review.run(rig.reply());
    EXPECT_EQ(rig.editorsAsked, 2u);
    rig.clock.advance(std::chrono::milliseconds(4999));
    EXPECT_TRUE(rig.replies.empty());
    rig.clock.advance(std::chrono::milliseconds(1));
    // The relauncher's own answer is final.
    EXPECT_EQ(rig.replies, std::vector<bool> { false });
    // A late flush changes nothing.
    rig.pendingFlush();
    EXPECT_EQ(rig.replies.size(), 1u);
    EXPECT_EQ(rig.relaunches, 1);
}
