/*
 * Checks how selected files are grouped into sorts, and how long access to their URLs is held. A
 * FileSelection keeps its items in order and builds a histogram with one representative and a
 * count per sort. A lease starts access when it is made and stops it when its last holder goes,
 * and snapshots rely on that. The lease tests read a log of start and stop calls, so the order of
 * resets in them is part of what is tested.
 */
#include "KivoCore/Files/FileSelection.h"
#include "KivoCore/Files/SecurityScopeLease.h"

#include "CountingScopeAccess.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

// The kind and size are given, so the paths need not exist on disk.
FileItem item(const char* path, FileKind kind, std::optional<std::int64_t> size = 10)
{
    return FileItem(QUrl::fromLocalFile(path), kind, size);
}

TEST(FileSelection, HistogramGroupsBySortAndKeepsEveryGifApart)
{
    struct Case {
        const char* name;
        std::vector<FileItem> items;
        std::vector<std::pair<std::string, int>> expected; // representative file name, count
    };
    // Items share a sort when extension, stored kind, emptiness and file or web origin agree.
    // Letter case is ignored, and an unknown size counts as not empty. Three jpegs of which the
    // second is empty give 1.jpg with 2 and 2.jpg with 1. GIFs are told apart by URL, so only the
    // same one given twice adds up. The first item of a sort represents it.
    const Case cases[] = {
        { "empty", {}, {} },
        { "one empty jpeg among three",
            { item("/a/1.jpg", FileKind::image), item("/a/2.jpg", FileKind::image, 0), item("/a/3.jpg", FileKind::image) },
            { { "1.jpg", 2 }, { "2.jpg", 1 } } },
        { "two gifs", { item("/a/x.gif", FileKind::image), item("/a/y.gif", FileKind::image) }, { { "x.gif", 1 }, { "y.gif", 1 } } },
        { "same gif twice", { item("/a/x.gif", FileKind::image), item("/a/x.gif", FileKind::image) }, { { "x.gif", 2 } } },
        { "letter case of extension", { item("/a/A.PNG", FileKind::image), item("/a/b.png", FileKind::image) }, { { "A.PNG", 2 } } },
        { "same extension, other stored kind", { item("/a/x.dat", FileKind::other), item("/a/y.dat", FileKind::video) }, { { "x.dat", 1 }, { "y.dat", 1 } } },
        { "unknown size is not empty", { item("/a/x.txt", FileKind::document, std::nullopt), item("/a/y.txt", FileKind::document) }, { { "x.txt", 2 } } },
        { "file and web URL", { item("/a/x.png", FileKind::image), FileItem(QUrl("https://example.org/y.png"), FileKind::image, 10) }, { { "x.png", 1 }, { "y.png", 1 } } },
        { "a folder URL with a final slash keeps its extension",
            { item("/a/n.rtfd/", FileKind::document, std::nullopt), item("/a/m.rtfd", FileKind::document, std::nullopt) }, { { "n.rtfd", 2 } } },
    };
    for (const Case& c : cases) {
        FileSelection selection(c.items);
        EXPECT_EQ(selection.items(), c.items) << c.name;
        std::vector<std::pair<std::string, int>> got;
        for (const auto& entry : selection.histogram())
            got.emplace_back(lastPathComponent(entry.representative.url).toStdString(), entry.count);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// Every GIF is a sort of its own: a selection of many GIFs has as many
// entries, each counted once, and a GIF given twice is still counted on its
// own entry. (How fast this is: bench/FileSelectionBenchmark.)
TEST(FileSelection, ManyGifsKeepOneEntryEachInOrder)
{
    std::vector<FileItem> items;
    for (int i = 0; i < 3000; ++i)
        items.emplace_back(QUrl::fromLocalFile(QString("/a/%1.gif").arg(i)), FileKind::image, 10);
    // Repeats one GIF from the middle, so its count must go to the entry it already has and not
    // open a new one at the end.
    items.push_back(items[1234]);
    FileSelection selection(items);
    ASSERT_EQ(selection.histogram().size(), 3000u);
    for (int i = 0; i < 3000; ++i) {
        EXPECT_EQ(selection.histogram()[std::size_t(i)].representative.url, items[std::size_t(i)].url);
        EXPECT_EQ(selection.histogram()[std::size_t(i)].count, i == 1234 ? 2 : 1);
    }
}

TEST(FileSelection, ItemsFromUrlsAskTheFileSystem)
{
    test::TemporaryFolder folder;
    folder.write("empty.jpg", "");
    folder.write("photo.JPG", "12345");
    std::filesystem::create_directory(folder / "album.jpg");
    std::filesystem::create_directory(folder / "notes.rtfd");
    auto url = [&](const char* name) { return QUrl::fromLocalFile(QString::fromStdString((folder / name).string())); };

    // The last URL names the rtfd folder again with a final slash. The tar.gz file was never
    // written, so its kind comes from the name and its size stays unknown.
    FileSelection selection = FileSelection::fromUrls({ url("photo.JPG"), url("empty.jpg"), url("album.jpg"), url("notes.rtfd"), url("missing.tar.gz"),
        QUrl::fromLocalFile(QString::fromStdString((folder / "notes.rtfd").string()) + "/") });
    const auto& items = selection.items();
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[5].kind, FileKind::document) << "a folder URL ending in \"/\" keeps its name and extension";
    EXPECT_EQ(items[5].fileExtension(), "rtfd");
    EXPECT_EQ(items[0].kind, FileKind::image);
    EXPECT_EQ(items[0].fileSize, 5);
    EXPECT_TRUE(items[1].isKnownEmpty());
    EXPECT_EQ(items[2].kind, FileKind::folder);
    EXPECT_EQ(items[2].fileSize, std::nullopt);
    EXPECT_EQ(items[3].kind, FileKind::document);
    EXPECT_EQ(items[4].kind, FileKind::archive);
    EXPECT_EQ(items[4].fileSize, std::nullopt);
    EXPECT_FALSE(items[4].isKnownEmpty());
    EXPECT_EQ(selection.histogram().size(), 5u) << "both URLs of the rtfd folder are one sort";
}

TEST(SecurityScopeLease, StartsEachUrlOnceAndStopsInReverseWhenTheLastHolderGoes)
{
    test::CountingScopeAccess counter;
    QUrl a = QUrl::fromLocalFile("/x/a"), b = QUrl::fromLocalFile("/x/b"), c = QUrl::fromLocalFile("/x/c");
    // Access to b will be refused. The attempt is logged once although b is listed twice, b is not
    // reported as accessed, and it gets no stop call.
    counter.log->refused = { b };
    {
        auto lease = SecurityScopeLease::make({ a, b, a, c, b }, {}, counter.access());
        EXPECT_EQ(lease->accessed(), (std::vector<QUrl> { a, c }));
        // The copy holds the same lease, so resetting the first pointer must not stop anything
        // before the block ends.
        auto copy = lease;
        lease.reset();
        EXPECT_EQ(counter.calls(), (std::vector<std::string> { "start a", "start b", "start c" }));
    }
    EXPECT_EQ(counter.calls(), (std::vector<std::string> { "start a", "start b", "start c", "stop c", "stop a" }));

    // No URLs still give a usable lease, not a null pointer. Two leases made for the same URL are
    // separate objects.
    auto empty = SecurityScopeLease::make({}, {}, counter.access());
    EXPECT_TRUE(empty->accessed().empty());
    EXPECT_NE(SecurityScopeLease::make({ a }, {}, counter.access()), SecurityScopeLease::make({ a }, {}, counter.access()));
}

TEST(SecurityScopeLease, RetainedLeasesEndAfterTheirHolderUnlessHeldElsewhere)
{
    test::CountingScopeAccess counter;
    auto inner = SecurityScopeLease::make({ QUrl::fromLocalFile("/x/inner") }, {}, counter.access());
    auto shared = SecurityScopeLease::make({ QUrl::fromLocalFile("/x/shared") }, {}, counter.access());
    // The outer lease retains both others. Once the local inner pointer is reset, the outer lease
    // is its last holder, while shared is still held here as well.
    auto outer = SecurityScopeLease::make({ QUrl::fromLocalFile("/x/outer") }, { inner, shared }, counter.access());
    inner.reset();
    // The outer lease first stops its own URL and then lets go of the ones it retained. Shared
    // stays open until its own pointer is reset.
    outer.reset();
    EXPECT_EQ(counter.calls(), (std::vector<std::string> { "start inner", "start shared", "start outer", "stop outer", "stop inner" }));
    shared.reset();
    EXPECT_EQ(counter.calls().back(), "stop shared");

    // A snapshot's copies share one lease.
    std::optional<SelectionSnapshot> first(SelectionSnapshot({ FileItem(QUrl::fromLocalFile("/x/item"), FileKind::other, 1) }, counter.access()));
    SelectionSnapshot second = *first;
    // The second copy still holds the lease, so the last logged call is the start.
    first.reset();
    EXPECT_EQ(counter.calls().back(), "start item");
    // Overwriting the last copy releases the lease. The new snapshot is empty and has no URL to
    // start, so the stop is the last call logged.
    second = SelectionSnapshot({}, counter.access());
    EXPECT_EQ(counter.calls().back(), "stop item");
}

}
}
