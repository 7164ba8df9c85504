#include "KivoVesk/Capture/VeskScreenRecordingAccess.h"

#include <gtest/gtest.h>

#include <stdexcept>

using kivo::VeskScreenRecordingAccess;
using Status = VeskScreenRecordingAccess::Status;

namespace {

struct Desk {
    bool systemSays = false;
    bool evidence = false;
    bool probeWorks = true;
    int evidenceLooks = 0;
    int probes = 0;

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
    EXPECT_EQ(desk.probes, 0);
    EXPECT_EQ(access.check(), Status::granted);
    EXPECT_TRUE(access.preflight());
    desk.evidence = false;
    EXPECT_FALSE(access.preflight());
    desk.evidence = true;
    EXPECT_TRUE(access.preflight());
}

TEST(CapturePermission, FailedProbeAsksForARestart)
{
    Desk desk;
    desk.evidence = true;
    VeskScreenRecordingAccess access = desk.access();
    ASSERT_EQ(access.check(), Status::granted);
    desk.probeWorks = false;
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
    EXPECT_EQ(desk.probes, 1);
    desk.evidence = true;
    EXPECT_FALSE(access.preflight()); // the earlier verification was cleared
}

TEST(CapturePermission, SharedInstanceFollowsTheDisplay)
{
    // The X server grants capture to any client that connects.
    EXPECT_EQ(VeskScreenRecordingAccess::shared().preflight(), std::getenv("DISPLAY") != nullptr);
}
