// The recording capabilities are probed once per process, on a thread of their
// own, and the probe writes a trial movie into the temporary folder, which
// every user of the machine shares. Each case probes in a fresh child process
// given a temporary folder as the case has it.

#include "KivoCore/tests/ChildTestProcess.h"
#include "KivoVesk/Recording/RecordingCapabilities.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace kivo;

namespace recordingCapabilitiesProbeTestLocal {

constexpr const char* probeCaseVariable = "KIVO_CAPABILITIES_PROBE_CASE";

struct ProbeCase {
    const char* name;
    // The child's TMPDIR names a file, not a folder (a broken setting).
    bool temporaryFolderIsAFile;
    // What another user's probe, killed mid-way, left in the shared folder
    // under the name a process of the child's id once took: a folder, which
    // refuses its replacement to root too, as another user's file refuses a
    // normal user.
    bool othersLeftoverUnderOwnProcessID;
};

const ProbeCase probeCases[] = {
    { "another user's leftover", false, true },
    { "temporary folder is a file", true, false },
};

const ProbeCase* probeCaseNamed(const std::string& name)
{
    for (const ProbeCase& probeCase : probeCases)
        if (name == probeCase.name)
            return &probeCase;
    return nullptr;
}

}

using namespace recordingCapabilitiesProbeTestLocal;

TEST(RecordingCapabilitiesProbe, AnswersWhateverTheTemporaryFolderHolds)
{
    for (const ProbeCase& probeCase : probeCases) {
        SCOPED_TRACE(probeCase.name);
        test::TemporaryFolder folder;
        std::filesystem::path temporary = folder.path() / "tmp";
        if (probeCase.temporaryFolderIsAFile)
            folder.write("tmp", "not a folder");
        else
            std::filesystem::create_directory(temporary);
        // Qt's runtime folder would default to one in the temporary folder.
        const std::filesystem::path runtime = folder.path() / "runtime";
        std::filesystem::create_directory(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        const pid_t child = test::startChildTest("RecordingCapabilitiesProbeChild.ProbesInBackground",
            { std::string(probeCaseVariable) + "=" + probeCase.name, "TMPDIR=" + temporary.string(), "XDG_RUNTIME_DIR=" + runtime.string() });
        ASSERT_GT(child, 0);
        const int status = test::waitForChildTest(child);
        EXPECT_FALSE(WIFSIGNALED(status)) << "the probing child was ended by signal " << WTERMSIG(status) << " ("
                                          << strsignal(WTERMSIG(status)) << "): something left the probe's thread";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the probing child's failures are above";
    }
}

TEST(RecordingCapabilitiesProbeChild, ProbesInBackground)
{
    const char* caseName = std::getenv(probeCaseVariable);
    if (!caseName)
        GTEST_SKIP() << "runs only as the child of RecordingCapabilitiesProbe";
    const ProbeCase* probeCase = probeCaseNamed(caseName);
    ASSERT_NE(probeCase, nullptr) << caseName;
    const std::filesystem::path temporary = std::getenv("TMPDIR");
    const std::filesystem::path leftover = temporary / ("kivo-hevc-timing-" + std::to_string(::getpid()) + ".mp4");
    if (probeCase->othersLeftoverUnderOwnProcessID)
        std::filesystem::create_directory(leftover);

    // As the app asks: the answer comes on the probe's thread.
    auto answering = std::make_shared<std::promise<RecordingCapabilities>>();
    std::future<RecordingCapabilities> answered = answering->get_future();
    RecordingCapabilities::probeInBackground([answering](const RecordingCapabilities& capabilities) { answering->set_value(capabilities); });
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(90)), std::future_status::ready);
    const RecordingCapabilities answer = answered.get();
    EXPECT_FALSE(answer.h264Encoder.empty()) << "H.264 records whatever the temporary folder holds";
    if (probeCase->temporaryFolderIsAFile)
        return;
    // Where the temporary folder takes a stage, libx265 is timed, so HEVC can be offered.
    if (!answer.hevcIsHardware) {
        EXPECT_EQ(answer.hevcEncoder, "libx265");
        EXPECT_GT(answer.softwareHEVCPixelsPerSecond, 0) << "libx265 was not timed";
    }
    // The probe leaves nothing behind; the leftover is not its to remove.
    std::vector<std::filesystem::path> remaining;
    for (const auto& entry : std::filesystem::directory_iterator(temporary))
        remaining.push_back(entry.path());
    const std::vector<std::filesystem::path> expected
        = probeCase->othersLeftoverUnderOwnProcessID ? std::vector { leftover } : std::vector<std::filesystem::path> {};
    EXPECT_EQ(remaining, expected);
}
