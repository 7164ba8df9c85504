// The quick save on the way into its folder: one stage that a later save
// clears when a killed save left it, and failures told in plain words.

#include "EditorModelFixture.h"

#include "KivoEngines/Image/ImageFileStaging.h"
#include "KivoVesk/VeskFileName.h"
#include "KivoCore/Jobs/FileWriteError.h"
#include "Platform/Localization.h"
#include "testsupport/PrivateMounts.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QRandomGenerator>

#include <fstream>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>

using namespace kivo;
using namespace kivo::test;

namespace veskQuickSaveStagingTestLocal {

namespace fs = std::filesystem;

QImage quickSaveNoise(int width, int height)
{
    QImage noise(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            noise.setPixel(x, y, QRandomGenerator::global()->generate() | 0xFF000000u);
    return noise;
}

std::set<std::string> quickSaveEntries(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class QuickSaveStagingTest : public EditorModelTest {
protected:
    void SetUp() override
    {
        EditorModelTest::SetUp();
        model->setTimeZone(QTimeZone::utc());
    }

    void saveInto(const fs::path& folder) { VeskSettingsStore(*defaults).setQuickSaveFolder(folder); }

    TemporaryFolder folder;
};

}
using namespace veskQuickSaveStagingTestLocal;

TEST_F(QuickSaveStagingTest, ASaveClearsTheStageAKilledSaveLeftAndLeavesOnlyItsFile)
{
    saveInto(folder.path());
    // What a quick save killed mid-way leaves: its stage, a minute old.
    const std::string left = ".kivo-image-staging-9B2C6E5A-1D4F-4E8B-A7C3-2F6D8E0B1A4C";
    std::ofstream(folder / left) << "half an image";
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 60;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, (folder / left).c_str(), times, 0);

    const fs::path written = model->quickSave({}, false);
    EXPECT_EQ(quickSaveEntries(folder.path()), (std::set<std::string> { written.filename().string() }));
}

// A full Downloads disk and a read-only Downloads folder: the alert's text
// names the file the user would have got and says why, never a staging file,
// "encode" or the system's raw "filesystem error" text; nothing is left and
// nothing is marked saved.
TEST_F(QuickSaveStagingTest, AFullDiskAndAReadOnlyFolderSayWhyInPlainWords)
{
    if (!inPrivateMountNamespace())
        return runInPrivateMountNamespace();
    makeModel(VeskDocument(quickSaveNoise(240, 180), 1));
    model->setTimeZone(QTimeZone::utc());
    const std::string name = VeskFileName::make(clock.wallNow(), VeskFormat::png, QTimeZone::utc());
    struct Case {
        const char* folder;
        bool readOnly;
        const char* language;
        std::string message;
    };
    const Case cases[] = {
        { "full", false, "en", "The file \u201c\u2068" + name + "\u2069\u201d couldn\u2019t be saved because there isn\u2019t enough space on the disk." },
        { "readonly", true, "en",
            "The file \u201c\u2068" + name + "\u2069\u201d couldn\u2019t be saved because the folder \u201c\u2068readonly\u2069\u201d is on a read-only disk." },
        // The app's language, as every other alert of it.
        { "\u0111\u1ea7y", false, "vi", "Kh\u00f4ng th\u1ec3 l\u01b0u t\u1ec7p \u201c\u2068" + name + "\u2069\u201d v\u00ec \u1ed5 \u0111\u0129a kh\u00f4ng \u0111\u1ee7 dung l\u01b0\u1ee3ng." },
        { "ch\u1ec9 \u0111\u1ecdc", true, "vi",
            "Kh\u00f4ng th\u1ec3 l\u01b0u t\u1ec7p \u201c\u2068" + name + "\u2069\u201d v\u00ec th\u01b0 m\u1ee5c \u201c\u2068ch\u1ec9 \u0111\u1ecdc\u2069\u201d n\u1eb1m tr\u00ean \u1ed5 \u0111\u0129a ch\u1ec9 cho ph\u00e9p \u0111\u1ecdc." },
    };
    for (const Case& c : cases) {
        setLanguageOverride(c.language);
        const fs::path target = folder / c.folder;
        fs::create_directories(target);
        mountPrivateTmpfs(target, 16 * 1024, c.readOnly);
        saveInto(target);
        try {
            model->quickSave({}, true);
            ADD_FAILURE() << c.folder << ": saved";
        } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        EXPECT_TRUE(quickSaveEntries(target).empty()) << c.folder;
        EXPECT_FALSE(model->hasCompletedOutput()) << c.folder;
    }
    setLanguageOverride("");
}
