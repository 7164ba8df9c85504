/*
 * Checks the picture file that an upload writes before sending: where it lies, that it matches the
 * rendered document, and how it is removed. The fixture points the output folder into a temporary
 * one and writes the snapshots on a second thread, as an upload does. Both ways of removal are
 * covered, the clean-up of the whole output folder and the removal of one snapshot.
 */
#include "EditorModelFixture.h"

#include "KivoEngines/Image/PngCodec.h"
#include "KivoVesk/VeskRenderer.h"
#include "KivoVeskApp/EditorModel/VeskEditorUpload.h"
#include "KivoVeskApp/EditorModel/VeskOutputSnapshot.h"
#include "testsupport/TemporaryFolder.h"

#include <fstream>
#include <thread>

using namespace kivo;
using namespace kivo::test;

namespace veskUploadSnapshotTestLocal {

namespace fs = std::filesystem;

class UploadSnapshotTest : public EditorModelTest {
protected:
    void SetUp() override
    {
        EditorModelTest::SetUp();
        VeskOutputSnapshot::setOutputTemporaryFolderForTesting(folder.path() / "outputs");
        add(rectangle({ 20, 20, 100, 80 }));
    }

    // The upload writes its snapshot on its worker, never the main thread.
    fs::path writeOnAWorker() const
    {
        fs::path file;
        std::exception_ptr error;
        std::thread worker([&] {
            try {
                file = VeskEditorUpload::writeSnapshotFile(model->document(), 1);
            } catch (...) {
                // An exception that leaves a thread's function ends the program, so it is carried
                // over and thrown again in the test's thread.
                error = std::current_exception();
            }
        });
        // After join() the results can be read without a lock, and the document was not changed
        // meanwhile because this thread was waiting.
        worker.join();
        if (error)
            std::rethrow_exception(error);
        return file;
    }

    TemporaryFolder folder;
};

}
using namespace veskUploadSnapshotTestLocal;

TEST_F(UploadSnapshotTest, TheUploadSnapshotSitsInTheSharedOutputFolderAndLaunchCleanUpTakesIt)
{
    const fs::path file = writeOnAWorker();
    // The layout is outputs, then a folder for this one snapshot, then the file.
    EXPECT_EQ(file.parent_path().parent_path(), folder.path() / "outputs");
    std::ifstream in(file, std::ios::binary);
    const QImage decoded = PngCodec::decode(std::string(std::istreambuf_iterator<char>(in), {}));
    // Images of different formats do not compare equal, so the render takes on the format of the
    // decoded file.
    EXPECT_EQ(decoded, VeskRenderer::render(model->document(), 1).convertToFormat(decoded.format()));

    // What a crashed run left behind goes with the launch clean-up.
    VeskOutputSnapshot::removeOutputTemporaryFolder();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(folder.path() / "outputs"));
}

TEST_F(UploadSnapshotTest, RemovingASnapshotTakesOnlyItsOwnFolder)
{
    const fs::path first = writeOnAWorker();
    const fs::path second = writeOnAWorker();
    // Separate folders are what lets one snapshot be removed without touching the other, so the
    // rest makes sense only if this holds.
    ASSERT_NE(first.parent_path(), second.parent_path());
    VeskEditorUpload::removeSnapshotFile(first);
    EXPECT_FALSE(fs::exists(first.parent_path()));
    EXPECT_TRUE(fs::exists(second));

    // A path outside the output folder is never removed.
    const fs::path stray = folder.write("elsewhere/keep.png", "bytes");
    VeskEditorUpload::removeSnapshotFile(stray);
    EXPECT_TRUE(fs::exists(stray));
}
