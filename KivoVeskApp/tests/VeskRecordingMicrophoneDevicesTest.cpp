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
    ASSERT_TRUE(test::PrivateSoundServer::pactl("load-module module-remap-source master=spk.monitor source_name=desk_mic source_properties=device.description=Desk"));
    ASSERT_TRUE(test::PrivateSoundServer::pactl("load-module module-null-source source_name=head_mic"));
    ASSERT_TRUE(microphoneWaitFor([&] { return without(devices.devices()).size() == 2; }));
    ASSERT_TRUE(test::PrivateSoundServer::pactl("set-default-source head_mic"));
    ASSERT_TRUE(microphoneWaitFor([&] { return devices.devices().front().id == "head_mic"; }));
    EXPECT_EQ(without(devices.devices()), (std::vector<Device> { { "head_mic", "Null Input" }, { "desk_mic", "Desk" } }));

    ASSERT_TRUE(test::PrivateSoundServer::pactl("unload-module module-null-source"));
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
