// Writers that stage their work in one folder at the same moment: each one's
// stage is its own until it ends, however their sweeps of abandoned stages and
// their new stages interleave.

#include "Platform/StageFolder.h"

#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

using namespace kivo;
namespace fs = std::filesystem;

TEST(StageFolderTest, StagesMadeAtOnceInOneFolderAreEachKeptUntilTheirWriterEnds)
{
    // A batch converting many files into one folder makes and ends stages
    // there on several threads at once; a new writer's sweep must never take
    // the stage another writer has just made, before that one could lock it.
    test::TemporaryFolder parent;
    std::atomic<int> lost { 0 };
    std::atomic<bool> go { false };
    std::vector<std::thread> writers;
    for (int writer = 0; writer < 6; ++writer) {
        writers.emplace_back([&, writer] {
            while (!go)
                std::this_thread::yield();
            for (int round = 0; round < 250; ++round) {
                try {
                    StageFolder stage(parent.path(), ".kivo-work-");
                    const fs::path file = stage.path() / ("result " + std::to_string(writer) + ".pdf");
                    std::ofstream(file) << "page";
                    std::error_code error;
                    if (!fs::is_regular_file(file, error))
                        ++lost;
                } catch (const fs::filesystem_error&) {
                    ++lost;
                }
            }
        });
    }
    go = true;
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(lost.load(), 0) << "stages swept away from a live writer";
    EXPECT_TRUE(fs::is_empty(parent.path())) << "every stage goes with its writer";
}
