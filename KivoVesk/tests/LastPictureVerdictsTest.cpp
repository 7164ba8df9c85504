#include "KivoVesk/VideoEdit/LastPictureVerdicts.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kivo::test {

// A verdict belongs to the file as it was decoded: a cut movie that a copy
// then completes in place, or one replaced by another of the same size, is
// decoded anew, never judged by what its earlier bytes said.
TEST(LastPictureVerdicts, AVerdictHoldsOnlyForTheFileAsItWasDecoded)
{
    TemporaryFolder folder;
    const auto path = folder.write("שיחה.ts", std::string(188 * 3, 'G'));
    const auto cut = LastPictureVerdicts::identify(path.string(), 0);
    ASSERT_TRUE(cut);
    EXPECT_FALSE(LastPictureVerdicts::find(*cut));
    LastPictureVerdicts::keep(*cut, false);
    EXPECT_EQ(LastPictureVerdicts::find(*cut), false);
    EXPECT_EQ(LastPictureVerdicts::identify("file:" + path.string(), 0), cut) << "ffmpeg's address of the same file";
    EXPECT_FALSE(LastPictureVerdicts::find(*LastPictureVerdicts::identify(path.string(), 1))) << "another stream";

    std::ofstream(path, std::ios::app) << std::string(188, 'G'); // the rest arrives
    const auto completed = LastPictureVerdicts::identify(path.string(), 0);
    ASSERT_TRUE(completed);
    EXPECT_FALSE(LastPictureVerdicts::find(*completed));

    const auto other = folder.write("other.ts", std::string(188 * 4, 'G'));
    std::filesystem::rename(other, path); // replaced by a file of the same size
    LastPictureVerdicts::keep(*completed, true);
    const auto replaced = LastPictureVerdicts::identify(path.string(), 0);
    ASSERT_TRUE(replaced);
    EXPECT_FALSE(LastPictureVerdicts::find(*replaced));

    EXPECT_FALSE(LastPictureVerdicts::identify((folder.path() / "gone.ts").string(), 0));
    EXPECT_FALSE(LastPictureVerdicts::identify("pipe:0", 0));
    EXPECT_FALSE(LastPictureVerdicts::identify(folder.path().string(), 0)) << "a folder";
}

}
