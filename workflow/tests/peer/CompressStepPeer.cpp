// A second process of the family for the compression step's cross-process
// test: it opens the same store and runs one compression step, then prints
// the step's state and its stored artifact paths.
//
//   CompressStepPeer DB ROOT INPUT WORKFLOWID STEPID LOG
//
// It appends "ran" to LOG each time it compresses. Like WorkflowPeer it first
// waits for one line on standard input, then, with KIVO_PEER_MEETING_POINT and
// KIVO_PEER_MEETING_COUNT set, until that many peers have arrived.
#include "workflow/ImageCompressionStep.h"
#include "workflow/WorkflowCoordinator.h"
#include "workflow/WorkflowStore.h"

#include "PeerMeeting.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>

using namespace kivo;

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 7)
        return 2;
    auto store = std::make_shared<WorkflowStore>(argv[1]);
    const std::string log = argv[6];
    std::string gate;
    std::getline(std::cin, gate);
    if (!meetTheOtherPeers()) {
        std::cout << "alone" << std::endl;
        return 3;
    }
    try {
        WorkflowCoordinator coordinator(store, "peer." + std::to_string(::getpid()));
        TaskCancellation task;
        ImageCompressOptions options;
        auto compressor = [&](const OperationRequest& request, const ProgressFunction& progress) {
            int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
            (void)::write(fd, "ran\n", 4);
            ::close(fd);
            return ImageCompress(options).runResult(request, progress);
        };
        CompressedStep step = ImageCompressionStep::run(argv[3], options, argv[2], coordinator, argv[4], argv[5], {}, compressor, task);
        std::cout << stepStateText(step.record.state);
        for (const auto& path : step.record.result.value_or(StepResult {}).artifactPaths)
            std::cout << " " << path;
        std::cout << std::endl;
    } catch (const std::exception& error) {
        std::cout << "error " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
