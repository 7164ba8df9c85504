// Every clipboard write of the app goes through one record, and the recent
// captures watcher consults that record: the editor's own copies never come
// back as "copied images".
#include "EditorModelFixture.h"

#include "KivoEngines/Image/PngCodec.h"
#include "KivoVeskApp/Recent/VeskRecentClipboardWatcher.h"
#include "Platform/AppClipboardWrites.h"
#include "Platform/MainThread.h"
#include "Platform/MemoryPasteboard.h"
#include "Platform/SerialExecutor.h"

namespace kivo {
namespace {

using test::solidImage;

// Puts a real watcher on an in-memory pasteboard, so a test can copy as the editor or as another
// program and see in `imported` what was taken in.
class AppClipboardWritesTest : public test::EditorModelTest {
protected:
    void SetUp() override
    {
        EditorModelTest::SetUp();
        // The record is shared by the whole process, so writes from an earlier test must be
        // cleared.
        AppClipboardWrites::shared().forgetAllForTesting();
        watcher = std::make_unique<VeskRecentClipboardWatcher>(pasteboard, [] { return std::string("Inkscape"); },
            nullptr,
            [this](const QImage& image, const std::optional<std::string>&, std::function<void()> done) {
                imported.push_back(image);
                done();
            },
            200'000'000, 100'000'000, clock);
        watcher->start();
    }

    // The order matters: the clock reaches the next poll, the decoding it starts is waited for,
    // and only then is the main thread's queue run to deliver the result.
    void tick()
    {
        clock.advance(VeskRecentClipboardWatcher::pollInterval);
        watcher->decodeExecutor().waitUntilIdle();
        MainThread::drainForTesting();
    }

    MemoryPasteboard pasteboard;
    // Declared after the pasteboard it watches, and so destroyed before it.
    std::unique_ptr<VeskRecentClipboardWatcher> watcher;
    std::vector<QImage> imported;
};

TEST_F(AppClipboardWritesTest, TheEditorsCopyIsNeverImportedButTheNextCopyOfAnotherAppIs)
{
    model->copyToPasteboard(pasteboard, {});
    // Without a real copy on the pasteboard, the empty list below would prove nothing.
    ASSERT_TRUE(pasteboard.availableTypes().size() > 0);
    tick();
    EXPECT_TRUE(imported.empty()) << "the editor's own copy came back as a copied image";

    PasteboardItem theirs;
    theirs.setData("image/png", PngCodec::encode(solidImage(6, 4)));
    // Written straight to the pasteboard, past the app's record, as another program would.
    ASSERT_TRUE(pasteboard.writeItem(theirs));
    tick();
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(imported[0].size(), QSize(6, 4));
}

TEST_F(AppClipboardWritesTest, TheEyedroppersColourIsRecordedAsOurs)
{
    ASSERT_TRUE(model->pickColor({ 10, 10 }, pasteboard));
    EXPECT_TRUE(AppClipboardWrites::shared().isOwnWrite(pasteboard));
}

TEST_F(AppClipboardWritesTest, ARefusedWriteIsNotRecorded)
{
    PasteboardItem item;
    item.setData("text/plain", "x");
    // A write that fails must leave no trace in the record.
    pasteboard.setRefusesWrites(true);
    EXPECT_FALSE(AppClipboardWrites::shared().write(pasteboard, item));
    EXPECT_FALSE(AppClipboardWrites::shared().isOwnWrite(pasteboard));
}

}
}
