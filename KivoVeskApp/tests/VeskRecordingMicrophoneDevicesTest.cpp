// The microphone devices against a private PulseAudio: sources added and
// removed while the watch lives are followed through the server's
// subscription; monitors of outputs are never offered; the default comes first.

#include "KivoVeskApp/Recording/PulseAudioSourceWatch.h"
#include "KivoVeskApp/Recording/VeskRecordingMicrophoneDevices.h"
#include "KivoVeskApp/Recording/VeskRecordingMicrophonePermission.h"
#include "Platform/MainThread.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/PrivateSoundServer.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kivo;
using Device = VeskRecordingMicrophoneDevices::Device;

namespace {

bool microphoneWaitFor(const std::function<bool()>& condition)
{
    return test::waitWithEvents(condition);
}

}

TEST(VeskRecordingMicrophoneDevices, SourcesAddedAndRemovedAreFollowedWithoutMonitors)
{
    SKIP_OR_FAIL_WITHOUT_PEER(test::PrivateSoundServer::toolsAvailable(), "pulseaudio and pactl");
    test::TemporaryFolder folder;
    test::PrivateSoundServer server(folder.path() / "runtime");
    ASSERT_TRUE(server.ready());

    auto watch = PulseAudioSourceWatch::make();
    int notices = 0;
    watch->observe([&] { ++notices; });
    const auto devices = VeskRecordingMicrophoneDevices::over(watch);
    ASSERT_TRUE(microphoneWaitFor([&] { return watch->serverState() == PulseAudioSourceWatch::ServerState::ready; }));
    ASSERT_TRUE(microphoneWaitFor([&] { return notices > 0; }));
    const auto initial = devices.devices();
    for (const auto& device : initial) // spk.monitor repeats the output: never offered
        EXPECT_EQ(device.id.find(".monitor"), std::string::npos) << device.id;
    auto without = [&](std::vector<Device> list) {
        std::erase_if(list, [&](const Device& d) { return std::find(initial.begin(), initial.end(), d) != initial.end(); });
        return list;
    };

    // Two kinds of source, so that one kind can be taken away by its module's name.
    ASSERT_TRUE(test::PrivateSoundServer::pactl({ "load-module", "module-remap-source", "master=spk.monitor", "source_name=desk_mic", "source_properties=device.description=Desk" }));
    ASSERT_TRUE(test::PrivateSoundServer::pactl({ "load-module", "module-null-source", "source_name=head_mic" }));
    ASSERT_TRUE(microphoneWaitFor([&] { return without(devices.devices()).size() == 2; }));
    ASSERT_TRUE(test::PrivateSoundServer::pactl({ "set-default-source", "head_mic" }));
    ASSERT_TRUE(microphoneWaitFor([&] { return devices.devices().front().id == "head_mic"; }));
    EXPECT_EQ(without(devices.devices()), (std::vector<Device> { { "head_mic", "Null Input" }, { "desk_mic", "Desk" } }));

    ASSERT_TRUE(test::PrivateSoundServer::pactl({ "unload-module", "module-null-source" }));
    ASSERT_TRUE(microphoneWaitFor([&] { return without(devices.devices()).size() == 1; }));
    EXPECT_EQ(without(devices.devices()), (std::vector<Device> { { "desk_mic", "Desk" } }));
}

// The consent is the server's answer: granted once it took the connection,
// denied when no server answers.
TEST(VeskRecordingMicrophoneDevices, ConsentIsWhetherTheServerAnswers)
{
    SKIP_OR_FAIL_WITHOUT_PEER(test::PrivateSoundServer::toolsAvailable(), "pulseaudio and pactl");
    test::TemporaryFolder folder;
    {
        test::PrivateSoundServer server(folder.path() / "runtime");
        ASSERT_TRUE(server.ready());
        auto watch = PulseAudioSourceWatch::make();
        bool answered = false;
        watch->whenAnswered([&] { answered = true; });
        ASSERT_TRUE(microphoneWaitFor([&] { return answered; }));
        EXPECT_EQ(watch->serverState(), PulseAudioSourceWatch::ServerState::ready);
    }
    ::setenv("PULSE_SERVER", ("unix:" + (folder.path() / "nobody-here").string()).c_str(), 1);
    auto refused = PulseAudioSourceWatch::make();
    bool answered = false;
    refused->whenAnswered([&] { answered = true; });
    ASSERT_TRUE(microphoneWaitFor([&] { return answered; }));
    ::unsetenv("PULSE_SERVER");
    EXPECT_EQ(refused->serverState(), PulseAudioSourceWatch::ServerState::refused);
    EXPECT_TRUE(VeskRecordingMicrophoneDevices::over(refused).devices().empty());
}

// The process-wide watch follows a sound server that was restarted: once the
// first server is gone, the next use connects to the one that replaced it and
// offers its sources.
TEST(VeskRecordingMicrophoneDevices, TheSharedWatchFollowsARestartedServer)
{
    SKIP_OR_FAIL_WITHOUT_PEER(test::PrivateSoundServer::toolsAvailable(), "pulseaudio and pactl");
    test::TemporaryFolder folder;
    const auto offers = [](const char* id) {
        const auto devices = VeskRecordingMicrophoneDevices::over(PulseAudioSourceWatch::shared()).devices();
        return std::any_of(devices.begin(), devices.end(), [&](const Device& d) { return d.id == id; });
    };
    // A process that already follows the machine's own sound server keeps it:
    // that server did not go away.
    const auto before = PulseAudioSourceWatch::shared();
    bool answered = false;
    before->whenAnswered([&] { answered = true; });
    ASSERT_TRUE(microphoneWaitFor([&] { return answered; }));
    if (before->serverState() == PulseAudioSourceWatch::ServerState::ready)
        GTEST_SKIP() << "this process follows the machine's own sound server";
    std::shared_ptr<PulseAudioSourceWatch> first;
    {
        test::PrivateSoundServer server(folder.path() / "first");
        ASSERT_TRUE(server.ready());
        ASSERT_TRUE(test::PrivateSoundServer::pactl({ "load-module", "module-null-source", "source_name=first_mic" }));
        ASSERT_TRUE(microphoneWaitFor([&] { return offers("first_mic"); }));
        first = PulseAudioSourceWatch::shared();
    }
    ASSERT_TRUE(microphoneWaitFor([&] { return first->serverState() == PulseAudioSourceWatch::ServerState::refused; }));

    test::PrivateSoundServer server(folder.path() / "second");
    ASSERT_TRUE(server.ready());
    ASSERT_TRUE(test::PrivateSoundServer::pactl({ "load-module", "module-null-source", "source_name=second_mic" }));
    EXPECT_TRUE(microphoneWaitFor([&] { return offers("second_mic"); })) << "the restarted server's microphone is offered";
    EXPECT_NE(PulseAudioSourceWatch::shared(), first);
    EXPECT_FALSE(offers("first_mic"));
}
