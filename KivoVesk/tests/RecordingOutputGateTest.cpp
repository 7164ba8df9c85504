#include "KivoVesk/Recording/RecordingOutputGate.h"
#include "KivoVesk/Recording/RecordingStreamOutput.h"
#include "KivoVesk/Recording/RecordingWriter.h"
#include "KivoVesk/Recording/ScreenRecorder.h"
#include "Platform/SerialExecutor.h"
#include "RecordingTestSupport.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <sstream>

using namespace kivo;
using namespace kivo::recordingtest;

namespace {

QImage greyPicture(int level)
{
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(qRgb(level, level, level));
    return image;
}

// The movie's pictures as ffmpeg reads them: each one's time and mean grey.
std::vector<std::pair<double, double>> timedGreys(const std::filesystem::path& file)
{
    std::vector<double> times;
    std::istringstream lines(commandOutput(
        "ffprobe -v error -select_streams v -show_entries frame=pts_time -of csv=p=0 " + quoted(file) + " 2>/dev/null"));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            times.push_back(std::atof(line.c_str()));
    std::vector<std::pair<double, double>> pictures;
    const auto frames = decodeGreyFrames(file, 160, 120);
    for (std::size_t i = 0; i < frames.size() && i < times.size(); ++i) {
        long sum = 0;
        for (unsigned char byte : frames[i])
            sum += byte;
        pictures.emplace_back(times[i], static_cast<double>(sum) / static_cast<double>(frames[i].size()));
    }
    return pictures;
}

}

// The frames a recording takes from its first slot on, while its writer is
// still opening (the encoder warming up), wait for it and are all in the
// movie, in order and at the times they were taken; the frames past the
// bound are the ones left out, and once the writer is open frames pass again.
TEST(RecordingOutputGate, FramesTakenWhileTheWriterOpensAreWrittenInOrderAtTheirTimes)
{
    SKIP_OR_FAIL_WITHOUT_PEER(haveFFmpegTools(), "ffmpeg and ffprobe");
    test::TemporaryFolder folder;
    const auto file = folder / "opening.mp4";
    auto queue = std::make_shared<SerialExecutor>("test-output");
    constexpr int bound = 6;
    RecordingOutputGate gate(queue, bound);
    std::promise<void> opening;
    std::shared_future<void> openingEnds = opening.get_future().share();
    std::shared_ptr<RecordingStreamOutput> output;
    queue->post([&, openingEnds] {
        openingEnds.wait(); // the encoder opening, for as long as the test says
        RecordingWriter::Settings settings;
        settings.file = file;
        settings.width = 160;
        settings.height = 120;
        output = std::make_shared<RecordingStreamOutput>(
            std::make_unique<RecordingWriter>(settings), [](std::exception_ptr error) { ADD_FAILURE() << recordingFailureMessage(error); });
        gate.open(output);
    });
    const MediaTime origin(50, 1);
    const auto take = [&](int slot) { gate.screenFrame(greyPicture(20 + 6 * slot), origin + MediaTime(slot, 30)); };
    for (int slot = 0; slot < 10; ++slot)
        take(slot);
    opening.set_value();
    queue->waitUntilIdle();
    for (int slot = 10; slot < 30; ++slot)
        take(slot);
    std::promise<RecordingWriter::Result> finished;
    queue->post([&] { output->finish(origin + MediaTime(1, 1), [&](RecordingWriter::Result r) { finished.set_value(std::move(r)); }); });
    const auto result = finished.get_future().get();
    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(result));
    EXPECT_EQ(gate.droppedWhileOpening(), 10 - bound);
    EXPECT_EQ(gate.deepestWhileOpening(), bound);

    // The slots each picture stands for, by its time; which frame it shows, by
    // its grey (linear in the slot, measured from the first and the last taken).
    const auto pictures = timedGreys(file);
    ASSERT_GE(pictures.size(), 2u);
    std::vector<int> slotsByTime;
    std::vector<int> slotsByGrey;
    const double greyStep = (pictures.back().second - pictures.front().second) / 29;
    ASSERT_GT(greyStep, 1.0);
    std::optional<int> last;
    for (const auto& [time, grey] : pictures) {
        const int bySlot = static_cast<int>(std::lround(time * 30));
        const int byGrey = static_cast<int>(std::lround((grey - pictures.front().second) / greyStep));
        // A picture repeated over a gap at the movie's own rate shows the frame before it.
        if (last && byGrey == *last)
            continue;
        last = byGrey;
        slotsByTime.push_back(bySlot);
        slotsByGrey.push_back(byGrey);
    }
    std::vector<int> taken;
    for (int slot = 0; slot < 30; ++slot)
        if (slot < bound || slot >= 10)
            taken.push_back(slot);
    EXPECT_EQ(slotsByGrey, taken) << "every frame that waited for the writer, in order, and none past the bound";
    EXPECT_EQ(slotsByTime, taken) << "each at the time it was taken";
}
