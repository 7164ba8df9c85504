/*
 * Tests how the access object combines three answers: what the system says, whether there is
 * evidence of a live grant, and whether a probe capture works. A system grant settles the matter
 * alone. Otherwise check() runs the probe when there is evidence and remembers a success, and
 * preflight() relies on that memory together with fresh evidence. The last test covers the rule
 * for what counts as evidence.
 */
#include "KivoVesk/Capture/CaptureService.h"
#include "KivoVesk/Capture/VeskScreenRecordingAccess.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using kivo::VeskScreenRecordingAccess;
using Status = VeskScreenRecordingAccess::Status;

namespace {

// Holds the three answers and counts how often evidence and probe are asked for.
struct Desk {
    bool systemSays = false;
    bool evidence = false;
    bool probeWorks = true;
    int evidenceLooks = 0;
    int probes = 0;

    // The callbacks capture this and read the fields at each call, so a test can change an answer
    // after creating the access. The Desk therefore has to outlive the object returned and must
    // not be moved.
    VeskScreenRecordingAccess access()
    {
        return VeskScreenRecordingAccess([this] { return systemSays; },
            [this] {
                ++evidenceLooks;
                return evidence;
            },
            [this] {
                ++probes;
                if (!probeWorks)
                    throw std::runtime_error("capture failed");
            });
    }
};

}

TEST(CapturePermission, SystemGrantAnswersAtOnce)
{
    Desk desk;
    desk.systemSays = true;
    VeskScreenRecordingAccess access = desk.access();
    EXPECT_TRUE(access.preflight());
    EXPECT_EQ(access.check(), Status::granted);
    EXPECT_EQ(desk.evidenceLooks, 0);
    EXPECT_EQ(desk.probes, 0);
}

TEST(CapturePermission, VerifiedLiveGrantHoldsWhileTheEvidenceDoes)
{
    Desk desk;
    desk.evidence = true;
    VeskScreenRecordingAccess access = desk.access();
    EXPECT_FALSE(access.preflight()); // evidence alone, never verified
    // preflight() does not start a probe to find out; that is left to check().
    EXPECT_EQ(desk.probes, 0);
    EXPECT_EQ(access.check(), Status::granted);
    EXPECT_TRUE(access.preflight());
    desk.evidence = false;
    EXPECT_FALSE(access.preflight());
    desk.evidence = true;
    // Losing the evidence only suspended the grant. The verification was kept, so it counts again
    // without another check().
    EXPECT_TRUE(access.preflight());
}

TEST(CapturePermission, FailedProbeAsksForARestart)
{
    Desk desk;
    desk.evidence = true;
    VeskScreenRecordingAccess access = desk.access();
    ASSERT_EQ(access.check(), Status::granted);
    desk.probeWorks = false;
    // The exception thrown by the probe does not reach the caller but becomes a status. The
    // earlier success is forgotten too, as the next line shows with the evidence still present.
    EXPECT_EQ(access.check(), Status::restartRequired);
    EXPECT_FALSE(access.preflight());
}

TEST(CapturePermission, NoEvidenceMeansMissingWithoutAProbe)
{
    Desk desk;
    desk.evidence = true;
    VeskScreenRecordingAccess access = desk.access();
    ASSERT_EQ(access.check(), Status::granted);
    desk.evidence = false;
    EXPECT_EQ(access.check(), Status::missing);
    // The one probe is from the first check(); without evidence the second did not start another.
    EXPECT_EQ(desk.probes, 1);
    desk.evidence = true;
    EXPECT_FALSE(access.preflight()); // the earlier verification was cleared
}

TEST(CapturePermission, DisplayAnswerIsAskedUntilItFirstOpensThenStands)
{
    // The shared instance's system answer: a display that did not open is asked
    // again at each preflight; once it opened, the grant stands without asking.
    std::vector<bool> answers { false, false, true, false };
    // Index of the next answer and count of questions in one. The false after the true would show
    // up if the latch asked once more.
    std::size_t asked = 0;
    VeskScreenRecordingAccess access(VeskScreenRecordingAccess::latchedOnceTrue([&] { return answers.at(asked++); }),
        [] { return false; }, [] {});
    EXPECT_FALSE(access.preflight());
    EXPECT_FALSE(access.preflight());
    EXPECT_EQ(asked, 2u);
    EXPECT_TRUE(access.preflight());
    EXPECT_TRUE(access.preflight());
    EXPECT_EQ(access.check(), Status::granted);
    EXPECT_EQ(asked, 3u); // never asked again after the first true
}

TEST(CapturePermission, EvidenceIsANamedWindowOfAnotherKnownProcess)
{
    using kivo::ShareableApplication;
    using kivo::ShareableWindow;
    constexpr std::int32_t own = 4242;
    // Tells two unknowns apart: an owner whose process id is missing, and no owner at all. Neither
    // may count as another process.
    auto window = [](std::string title, std::optional<std::int32_t> pid, bool owned = true) {
        ShareableWindow w;
        w.title = std::move(title);
        if (owned)
            w.owner = ShareableApplication { pid, "app", "App" };
        return w;
    };
    struct Case {
        const char* what;
        std::vector<ShareableWindow> windows;
        bool evidence;
    };
    // A window needs a title and a known process other than ours, and one such window is enough
    // whatever else is listed.
    const Case cases[] = {
        { "nothing listed", {}, false },
        { "our own named window", { window("Ours", own) }, false },
        { "another's untitled window", { window("", 17) }, false },
        { "a named window of no known process", { window("Who", std::nullopt) }, false },
        { "a named window without an owner", { window("Who", 17, false) }, false },
        { "another's named window", { window("Theirs", 17) }, true },
        { "among others that do not count", { window("Ours", own), window("", 17), window("Theirs", 18) }, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(VeskScreenRecordingAccess::showsLiveGrant(c.windows, own), c.evidence) << c.what;
}
