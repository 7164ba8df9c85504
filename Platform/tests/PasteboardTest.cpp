/*
 * Checks that the in-memory pasteboard and the one on Qt's clipboard keep the same contract, then
 * what is particular to each. The shared tests get a back end from a factory and use it only
 * through the base class: they write an item, then look at its types, bytes, change count and
 * concealment. A write replaces the whole contents and moves the count by one. The Qt tests also
 * run pending events by hand, so that clipboard notices arrive before the count is checked. A
 * QGuiApplication has to exist before the shared tests and the Qt ones run.
 */
#include "Platform/MemoryPasteboard.h"
#include "Platform/PasteboardReadError.h"
#include "Platform/QtPasteboard.h"

#include <gtest/gtest.h>

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QSignalSpy>

#include <memory>

using namespace kivo;

namespace pasteboardTestLocal {

// Sets PNG before TIFF, an order that KeepsOrderAndReplacesInPlace expects to get back from
// types().
PasteboardItem imageItem(const std::string& png, const std::string& tiff)
{
    PasteboardItem item;
    item.setData("image/png", png);
    item.setData("image/tiff", tiff);
    return item;
}

// The hint's value is what conceals the item; with the value "public" the same hint type does not.
PasteboardItem secretItem()
{
    PasteboardItem item;
    item.setData("text/plain", "hunter2");
    item.setData(Pasteboard::concealedHintType, "secret");
    return item;
}

// Both back ends must keep one contract; each test runs over both.
struct BackEnd {
    const char* name;
    // A factory and not an object, so that each test starts with a new back end and no count or
    // contents carried over in it.
    std::function<std::unique_ptr<Pasteboard>()> make;
};

class PasteboardContract : public ::testing::TestWithParam<BackEnd> {
protected:
    void SetUp() override
    {
        // The clipboard belongs to the application and outlasts a test, so what the previous test
        // wrote would still be on it.
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
        pasteboard = GetParam().make();
    }
    std::unique_ptr<Pasteboard> pasteboard;
};

}
using namespace pasteboardTestLocal;

TEST(PasteboardItem, KeepsOrderAndReplacesInPlace)
{
    PasteboardItem item = imageItem("png-1", "tiff-1");
    // Setting a type again changes its bytes but keeps its place. If it were removed and appended,
    // image/tiff would come first below.
    item.setData("image/png", "png-2");
    EXPECT_EQ(item.types(), (std::vector<std::string> { "image/png", "image/tiff" }));
    EXPECT_EQ(item.data("image/png"), "png-2");
    EXPECT_EQ(item.data("image/jpeg"), std::nullopt);
}

TEST_P(PasteboardContract, OneItemWithSeveralRepresentationsReplacesTheContents)
{
    // The first item has a text type and the secret hint, neither of which the image item has, so
    // anything left of it shows in the checks below.
    ASSERT_TRUE(pasteboard->writeItem(secretItem()));
    std::int64_t before = pasteboard->changeCount();
    // The explicit length keeps the zero byte: a string made from the literal alone would end
    // after "II*". The 8 is 3 characters, the zero and the 4 of "tiff".
    ASSERT_TRUE(pasteboard->writeItem(imageItem("PNGDATA", std::string("II*\0tiff", 8))));

    // One write counts once, however many types the item carries.
    EXPECT_EQ(pasteboard->changeCount(), before + 1);
    auto types = pasteboard->availableTypes();
    EXPECT_NE(std::find(types.begin(), types.end(), "image/png"), types.end());
    EXPECT_NE(std::find(types.begin(), types.end(), "image/tiff"), types.end());
    EXPECT_EQ(std::find(types.begin(), types.end(), "text/plain"), types.end()) << "the old item must be gone";
    EXPECT_EQ(pasteboard->data("image/png"), "PNGDATA");
    EXPECT_EQ(pasteboard->data("image/tiff"), std::string("II*\0tiff", 8)) << "binary bytes survive";
    EXPECT_FALSE(pasteboard->isConcealed());
}

TEST_P(PasteboardContract, ConcealedOnlyWithTheSecretHint)
{
    ASSERT_TRUE(pasteboard->writeItem(secretItem()));
    EXPECT_TRUE(pasteboard->isConcealed());

    PasteboardItem other;
    other.setData("text/plain", "x");
    other.setData(Pasteboard::concealedHintType, "public");
    ASSERT_TRUE(pasteboard->writeItem(other));
    EXPECT_FALSE(pasteboard->isConcealed());
}

TEST_P(PasteboardContract, CappedReadsAreInclusiveAndRefuseWhatIsLarger)
{
    ASSERT_TRUE(pasteboard->writeItem(imageItem("0123456789", "tiff")));
    // Ten bytes fit a limit of ten, and nine is the first limit that refuses them. The refusal is
    // an exception, so a caller can tell a value that is too large from a type that is absent,
    // which gives nullopt even at a limit of 0.
    EXPECT_EQ(pasteboard->data("image/png", 10), "0123456789");
    try {
        pasteboard->data("image/png", 9);
        ADD_FAILURE() << "ten bytes read under a nine-byte limit";
    } catch (const PasteboardReadError& error) {
        EXPECT_EQ(error.errorCase(), PasteboardReadError::Case::tooLarge);
    }
    EXPECT_EQ(pasteboard->data("image/gif", 0), std::nullopt) << "a type not offered is absent, not too large";
    // The hint is read under a small limit; a hint that cannot be read whole
    // conceals, as the item asked to be treated with care.
    PasteboardItem padded;
    padded.setData("text/plain", "x");
    // This hint comes to 106 bytes, 6 of text and 100 line breaks.
    padded.setData(Pasteboard::concealedHintType, "secret" + std::string(100, '\n'));
    ASSERT_TRUE(pasteboard->writeItem(padded));
    EXPECT_TRUE(pasteboard->isConcealed());
}

TEST_P(PasteboardContract, ClearingEmptiesAndCounts)
{
    ASSERT_TRUE(pasteboard->writeItem(imageItem("a", "b")));
    std::int64_t before = pasteboard->changeCount();
    pasteboard->clearContents();
    // Only greater, not greater by one: the contract fixes the exact step for a write but not for
    // clearing.
    EXPECT_GT(pasteboard->changeCount(), before);
    EXPECT_EQ(pasteboard->data("image/png"), std::nullopt);
}

// A further back end joins the contract with one more entry here, and each PasteboardContract test
// then runs on it too.
INSTANTIATE_TEST_SUITE_P(BackEnds, PasteboardContract,
    ::testing::Values(
        BackEnd { "Memory", [] { return std::unique_ptr<Pasteboard>(new MemoryPasteboard); } },
        BackEnd { "Qt", [] { return std::unique_ptr<Pasteboard>(new QtPasteboard); } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MemoryPasteboard, RefusedWriteLeavesContentsAndCount)
{
    MemoryPasteboard pasteboard;
    ASSERT_TRUE(pasteboard.writeItem(imageItem("old", "old")));
    pasteboard.setRefusesWrites(true);
    EXPECT_FALSE(pasteboard.writeItem(imageItem("new", "new")));
    // Still the 1 of the first write. A count raised by a refused write would announce new
    // contents where the old ones remain.
    EXPECT_EQ(pasteboard.changeCount(), 1);
    EXPECT_EQ(pasteboard.data("image/png"), "old");
}

TEST(QtPasteboard, CountsAnotherOwnersWriteButNotTheNoticesOfOurOwn)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    QtPasteboard pasteboard(clipboard);
    QSignalSpy changes(clipboard, &QClipboard::changed);

    ASSERT_TRUE(pasteboard.writeItem(imageItem("ours", "ours")));
    // Gives a notice that arrives through the event loop its chance to be counted a second time
    // before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(pasteboard.changeCount(), 1) << "our write counts once, whatever Qt reports for it";
    EXPECT_EQ(pasteboard.data("image/png"), "ours");

    // Someone else takes the clipboard.
    clipboard->setText("from elsewhere", QClipboard::Clipboard);
    QCoreApplication::processEvents();
    // At least two and not exactly two, as a platform may report one write more than once; the
    // pasteboard's own count must be exact all the same.
    EXPECT_GE(changes.count(), 2);
    EXPECT_EQ(pasteboard.changeCount(), 2);
    EXPECT_EQ(pasteboard.data("text/plain"), "from elsewhere");
    EXPECT_EQ(pasteboard.data("image/png"), std::nullopt);
}

TEST(QtPasteboard, SelectionChangesAreNotClipboardChanges)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        GTEST_SKIP() << "this platform has no primary selection";
    QtPasteboard pasteboard(clipboard);
    std::int64_t before = pasteboard.changeCount();
    // Qt's changed signal is emitted for the selection as well and tells the two apart only by its
    // mode argument.
    clipboard->setText("selected", QClipboard::Selection);
    QCoreApplication::processEvents();
    EXPECT_EQ(pasteboard.changeCount(), before);
}
