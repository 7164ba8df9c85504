#include "KivoVesk/Recording/RecordingEncoderRehearsal.h"
#include "Platform/StageFolder.h"
#include "Platform/StaleStaging.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace kivo;

namespace {

// The temporary folder of the process is `folder` while the object lives.
class TemporaryFolderOfProcess {
public:
    explicit TemporaryFolderOfProcess(const std::filesystem::path& folder)
    {
        if (const char* before = std::getenv("TMPDIR"))
            m_before = before;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolderOfProcess()
    {
        if (m_before)
            ::setenv("TMPDIR", m_before->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> m_before;
};

}

// An app killed while it rehearsed the encoder left its folder, with a movie
// half written, in the temporary folder; the next rehearsal removes it, and
// leaves alone a rehearsal still at work and what is anyone else's.
TEST(RecordingEncoderRehearsal, RemovesTheFolderOfARehearsalThatWasKilledAndNothingElse)
{
    test::TemporaryFolder temporary;
    const std::string prefix = ".kivo-vesk-encoder-rehearsal-";
    // Made first: a stage that opens removes the abandoned ones beside it.
    const StageFolder atWork(temporary.path(), prefix);
    const std::string killed = StaleStaging::freshName(prefix);
    temporary.write(killed + "/rehearsal.mp4", "half a movie");
    temporary.write("kivo-vesk-encoder-rehearsal-notes/keep.txt", "someone else's");
    std::filesystem::last_write_time(temporary / killed, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
    {
        const TemporaryFolderOfProcess scope(temporary.path());
        rehearseRecordingEncoder(QSize(64, 48), RecordingOptions {});
    }
    EXPECT_FALSE(std::filesystem::exists(temporary / killed));
    EXPECT_TRUE(std::filesystem::is_directory(atWork.path()));
    EXPECT_TRUE(std::filesystem::exists(temporary / "kivo-vesk-encoder-rehearsal-notes/keep.txt"));
    // Its own folder goes with the rehearsal: only the one at work and the other one stay.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(temporary.path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string> { atWork.path().filename().string(), "kivo-vesk-encoder-rehearsal-notes" }));
}
